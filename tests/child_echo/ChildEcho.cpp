// A child for the platform tests: prints what it was started with, so a test can check how
// the platform layer passed it on. Output on standard output, one item per line ("\n"):
//   cwd=<working directory>
//   arg=<each command-line word after the program name, as the platform layer reads them>
// Then it reads its standard input to the end and exits with the status that the word
// "--exit=N" (a decimal, possibly negative 32-bit number) gives, 0 without one.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/Platform.h"

int main(int argc, char** argv) {
  ql::Platform& platform = ql::Platform::Default();
  const std::u8string cwd = std::filesystem::current_path().u8string();
  std::string out = "cwd=" + std::string(cwd.begin(), cwd.end()) + "\n";
  std::int64_t status = 0;
  for (const std::string& word : platform.commandLineWords(argc, argv)) {
    out += "arg=" + word + "\n";
    if (word.rfind("--exit=", 0) == 0) status = std::strtoll(word.c_str() + 7, nullptr, 10);
  }
  platform.writeStandardOutput(out);
  char buffer[256];
  while (std::fread(buffer, 1, sizeof(buffer), stdin) > 0) {
  }
  platform.exitProcess(static_cast<int>(static_cast<std::int32_t>(status)));
}
