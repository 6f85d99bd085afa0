// The process entry: hands the command-line words to the job.
#include "GetSN4271.h"
#include "platform/Platform.h"

int main(int argc, char** argv) {
  ql::GetSN4271::main(ql::Platform::Default().commandLineWords(argc, argv));
  return 0;
}
