// The process entry: hands the command-line words to the job, and reports a failure that
// escapes it.
#include <exception>

#include "GetSN4271.h"
#include "platform/Platform.h"

int main(int argc, char** argv) {
  ql::Platform& platform = ql::Platform::Default();
  try {
    ql::GetSN4271::main(platform.commandLineWords(argc, argv));
  } catch (...) {
    ql::GetSN4271::endEscaped(platform, std::current_exception());
  }
  return 1;
}
