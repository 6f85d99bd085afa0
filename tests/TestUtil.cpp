/*
 * Gives the tests their contact with the outside world: child processes, environment variables,
 * scratch files, and a scripted platform in place of the real one. Tests set the fake's public
 * fields first, run the code under test against it, then read back what it recorded. The fake
 * still passes argument splitting and process starts to the real platform. The last two functions
 * build JSON keys that collide, for loading hash tables.
 */
#include "TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <thread>

namespace ql::test {
namespace {

// A read error ends the loop just as the end of the stream does, so the bytes received up to then
// are kept and no failure is reported.
std::string drain(InputStream& stream) {
  std::string bytes;
  char buffer[65536];
  for (;;) {
    std::size_t count = 0;
    if (!stream.read(buffer, sizeof(buffer), &count).isOk() || count == 0) return bytes;
    bytes.append(buffer, count);
  }
}

// Taken once, before any test points TMPDIR somewhere else.
const std::filesystem::path& scratchRoot() {
  // The first call fixes the path for the whole process, so a test calls newScratchFolder before
  // setTemporaryFolder; in the other order the root would lie in the redirected folder.
  static const std::filesystem::path root =
      std::filesystem::temp_directory_path() / "ql4271_tests";
  return root;
}

}  // namespace

ProgramRun runProgram(const std::vector<std::string>& words, const std::string& directory) {
  ProgramRun run;
  std::unique_ptr<ChildProcess> child;
  Status started = Platform::Default().startProcess(words, directory, &child);
  if (!started.isOk()) {
    ADD_FAILURE() << "cannot start " << words.at(0) << ": " << started.message();
    return run;
  }
  run.started = true;
  // Both pipes are read at once because a child blocks when a pipe is full: reading one to its end
  // first could hang on a child that is busy filling the other.
  std::thread out_thread([&] { run.out = drain(child->standardOutput()); });
  std::thread err_thread([&] { run.err = drain(child->standardError()); });
  // A child that reads its input sees the end of it here; otherwise wait could last for good.
  EXPECT_TRUE(child->closeStandardInput().isOk());
  EXPECT_TRUE(child->wait(&run.exit_status).isOk());
  // The threads write into `run` and use `child`, so both must have ended before the function
  // returns.
  out_thread.join();
  err_thread.join();
  return run;
}

void setEnv(const std::string& name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name.c_str(), value.c_str());
#else
  setenv(name.c_str(), value.c_str(), 1);
#endif
}

void setTemporaryFolder(const std::string& path) {
  setEnv("TMPDIR", path);
  setEnv("TMP", path);
  setEnv("TEMP", path);
}

void unsetEnv(const std::string& name) {
#ifdef _WIN32
  // On Windows an empty value removes the variable.
  _putenv_s(name.c_str(), "");
#else
  unsetenv(name.c_str());
#endif
}

std::string newScratchFolder() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "test";
  // Parameterized tests have slashes in their names, which would otherwise turn into nested
  // folders.
  std::replace(name.begin(), name.end(), '/', '_');
  std::random_device random;
  std::filesystem::path folder = scratchRoot() / (name + "." + std::to_string(random()));
  std::filesystem::create_directories(folder);
  return folder.string();
}

std::string readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

void writeTextFile(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << bytes;
}

std::vector<std::string> stagingDirectories(const std::string& folder) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().filename().string().starts_with("ql_")) found.push_back(entry.path().string());
  }
  // Directory iteration has no specified order.
  std::sort(found.begin(), found.end());
  return found;
}

std::vector<std::string> FakePlatform::commandLineWords(int argc, char** argv) {
  return Platform::Default().commandLineWords(argc, argv);
}

// Ends the process at once, without running exit handlers or static destructors.
void FakePlatform::exitProcess(int status) { std::_Exit(status); }

Status FakePlatform::temporaryFolder(std::string* path) {
  if (!temp_folder_status.isOk()) return temp_folder_status;
  *path = temp_folder;
  return Status::ok();
}

Status FakePlatform::secureRandom(std::uint64_t* value) {
  *value = next_random_ < random_numbers.size() ? random_numbers[next_random_++] : 42;
  return Status::ok();
}

Status FakePlatform::createDirectory(const std::string& path) {
  // A taken name is refused before `create_status` is looked at, and it is not added to `created`.
  if (std::find(taken_names.begin(), taken_names.end(), path) != taken_names.end()) {
    return Status::error(Status::Kind::kAlreadyExists, path + " exists");
  }
  if (create_status.isOk()) created.push_back(path);
  return create_status;
}

bool FakePlatform::pathExists(const std::string&) { return directory_exists; }
bool FakePlatform::isDirectory(const std::string&) { return directory_exists; }

Status FakePlatform::writeFile(const std::string& path, std::string_view bytes, bool executable) {
  // Recorded before the scripted result is known, so a write that fails still counts.
  written.push_back(path);
  written_executable.push_back(executable);
  return write_file ? write_file(path, bytes) : Status::ok();
}

Status FakePlatform::startProcess(const std::vector<std::string>& words,
                                  const std::string& directory,
                                  std::unique_ptr<ChildProcess>* child) {
  return Platform::Default().startProcess(words, directory, child);
}

std::string collidingKey(std::size_t index) {
  std::string key;
  // Bits go from high to low: index 5 (binary 101) gives fourteen "Aa", then "BB", "Aa", "BB".
  // Seventeen bits keep keys distinct below 131072; from there on they repeat.
  for (int bit = 16; bit >= 0; --bit) key += ((index >> bit) & 1) != 0 ? "BB" : "Aa";
  return key;
}

std::string collidingObject(std::size_t count) {
  std::string out = "{";
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out.push_back(',');
    out += "\"" + collidingKey(i) + "\":" + std::to_string(i);
  }
  return out + "}";
}

}  // namespace ql::test
