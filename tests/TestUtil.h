// Helpers for the tests: running a built program as a user would (through the platform layer,
// so the same tests run wherever the platform runs), the environment, scratch folders, and a
// fake platform with named fault knobs.
#ifndef QL4271_TESTS_TESTUTIL_H_
#define QL4271_TESTS_TESTUTIL_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace ql::test {

struct ProgramRun {
  std::string out;  // every byte of standard output
  std::string err;  // every byte of standard error
  std::int32_t exit_status = -1;
  bool started = false;
};

// Starts `words[0]` with the other words, drains both output streams on two threads until
// they end, closes its input and waits for it.
ProgramRun runProgram(const std::vector<std::string>& words, const std::string& directory = ".");

void setEnv(const std::string& name, const std::string& value);
// Points the system temporary folder of this process and its children at `path` (TMPDIR on
// POSIX, TMP and TEMP on Windows).
void setTemporaryFolder(const std::string& path);
void unsetEnv(const std::string& name);

// A new, empty folder for the running test, below the temporary folder that was in effect
// when the test program started.
std::string newScratchFolder();

std::string readFile(const std::string& path);
void writeTextFile(const std::string& path, const std::string& bytes);

// The entries of `folder` whose names start with "ql_", as full paths, sorted.
std::vector<std::string> stagingDirectories(const std::string& folder);

// Key number `index` of a family whose keys all share one hash code: 17 blocks of "Aa" or
// "BB", which hash alike. `collidingObject` is a JSON object of the first `count` of them,
// each mapped to its number.
std::string collidingKey(std::size_t index);
std::string collidingObject(std::size_t count);

// A platform whose file and random services are scripted by the test; every other call goes
// to the real platform. Output to the two streams is collected, not written.
class FakePlatform : public Platform {
 public:
  std::vector<std::string> commandLineWords(int argc, char** argv) override;
  void writeStandardOutput(std::string_view bytes) override { out += bytes; }
  void writeStandardError(std::string_view bytes) override { err += bytes; }
  [[noreturn]] void exitProcess(int status) override;
  Status temporaryFolder(std::string* path) override;
  char pathSeparator() const override { return '/'; }
  Status secureRandom(std::uint64_t* value) override;
  Status createDirectory(const std::string& path) override;
  bool pathExists(const std::string& path) override;
  bool isDirectory(const std::string& path) override;
  Status writeFile(const std::string& path, std::string_view bytes, bool executable) override;
  Status startProcess(const std::vector<std::string>& words, const std::string& directory,
                      std::unique_ptr<ChildProcess>* child) override;

  // Fault knobs.
  std::string temp_folder = "/fake-tmp";
  Status temp_folder_status;                  // returned by temporaryFolder()
  std::vector<std::uint64_t> random_numbers;  // drawn in turn; 42 once they run out
  std::vector<std::string> taken_names;       // paths that createDirectory() reports existing
  Status create_status;                       // returned for a free path
  bool directory_exists = true;               // pathExists() and isDirectory()
  std::function<Status(const std::string&, std::string_view)> write_file;  // default: ok

  // What happened.
  std::string out, err;
  std::vector<std::string> created;
  std::vector<std::string> written;  // paths given to writeFile, in order
  std::vector<bool> written_executable;

 private:
  std::size_t next_random_ = 0;
};

}  // namespace ql::test

#endif  // QL4271_TESTS_TESTUTIL_H_
