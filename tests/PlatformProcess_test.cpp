// The platform layer's child processes and files, against the real OS: what a child is
// started with, its exit status, and the file calls that staging relies on.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/Platform.h"

namespace ql {
namespace {

#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

// Build paths are host paths; under Wine a Windows program reaches the host's root as drive Z:.
std::string programPath(const std::string& path) {
  if (!kWindows || path.empty() || path[0] != '/') return path;
  std::string windows = "Z:" + path;
  for (char& c : windows) {
    if (c == '/') c = '\\';
  }
  return windows;
}

std::filesystem::path fsPath(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string readAll(InputStream& stream) {
  std::string text;
  char buffer[8192];
  std::size_t count = 0;
  while (stream.read(buffer, sizeof(buffer), &count).isOk() && count > 0)
    text.append(buffer, count);
  return text;
}

struct ChildRun {
  Status started;
  std::string out;
  std::string err;
  std::int32_t status = 0;
};

ChildRun runChild(const std::vector<std::string>& words, const std::string& directory) {
  ChildRun result;
  std::unique_ptr<ChildProcess> child;
  result.started = Platform::Default().startProcess(words, directory, &child);
  if (!result.started.isOk()) return result;
  std::thread err_reader([&] { result.err = readAll(child->standardError()); });
  EXPECT_TRUE(child->closeStandardInput().isOk());
  result.out = readAll(child->standardOutput());
  err_reader.join();
  EXPECT_TRUE(child->wait(&result.status).isOk());
  return result;
}

// A fresh folder in the system temporary folder, made through the layer itself, whose name
// holds a blank and a character outside ASCII; removed with everything in it at the end.
class Folder {
 public:
  Folder() {
    Platform& platform = Platform::Default();
    std::string temp;
    EXPECT_TRUE(platform.temporaryFolder(&temp).isOk());
    std::uint64_t number = 0;
    EXPECT_TRUE(platform.secureRandom(&number).isOk());
    path_ = temp + platform.pathSeparator() + "platform test \xC3\xBC" + std::to_string(number);
    EXPECT_TRUE(platform.createDirectory(path_).isOk()) << path_;
  }
  ~Folder() {
    std::error_code ignored;
    std::filesystem::remove_all(fsPath(path_), ignored);
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const {
    return path_ + Platform::Default().pathSeparator() + name;
  }

 private:
  std::string path_;
};

TEST(PlatformTest, ChildGetsEveryWordAndItsDirectoryUnchanged) {
  const Folder folder;
  // The program itself lies in a folder with a blank and has a blank in its name, so the
  // command line must quote it.
  const std::string program = folder / (kWindows ? "child echo.exe" : "child echo");
  std::filesystem::copy_file(programPath(QL4271_CHILD_ECHO), fsPath(program));
  const std::vector<std::string> words = {
      "-s",
      "two words",
      "",
      "tab\there",
      "quote\"inside",
      "trailing\\",
      "back\\\\\"slash",
      "\"",
      "\\\\server\\share\\",
      "C:\\folder with blank\\",
      "\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80",
      "a=b=c",
  };
  std::vector<std::string> command = {program};
  command.insert(command.end(), words.begin(), words.end());

  const ChildRun result = runChild(command, folder.path());
  ASSERT_TRUE(result.started.isOk()) << result.started.message();
  std::string expected = "cwd=" + folder.path() + "\n";
  for (const std::string& word : words) expected += "arg=" + word + "\n";
  EXPECT_EQ(result.out, expected);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
}

TEST(PlatformTest, ChildGetsLoneSurrogateInItsGeneralisedForm) {
  const Folder folder;
  if (!kWindows) GTEST_SKIP() << "POSIX command lines are bytes; no surrogates reach them";
  const std::string lone_high = "\xED\xA0\x80";
  const ChildRun result =
      runChild({programPath(QL4271_CHILD_ECHO), "a" + lone_high + "b"}, folder.path());
  ASSERT_TRUE(result.started.isOk()) << result.started.message();
  EXPECT_EQ(result.out, "cwd=" + folder.path() + "\narg=a" + lone_high + "b\n");
}

TEST(PlatformTest, ExitStatusPassesThrough) {
  const Folder folder;
  // Windows keeps all 32 bits of an exit code; POSIX only the low byte.
  const std::int32_t codes[] = {0, 1, 3, 100, 255, 256, -1, 0x12345678, INT32_MIN, INT32_MAX};
  for (std::int32_t code : codes) {
    const ChildRun result =
        runChild({programPath(QL4271_CHILD_ECHO), "--exit=" + std::to_string(code)}, folder.path());
    ASSERT_TRUE(result.started.isOk()) << result.started.message();
    const std::int32_t expected = kWindows ? code : (code & 0xFF);
    EXPECT_EQ(result.status, expected) << code;
  }
}

TEST(PlatformTest, StartFailsForMissingProgramOrDirectory) {
  const Folder folder;
  std::unique_ptr<ChildProcess> child;
  Status missing_program = Platform::Default().startProcess(
      {(folder / "no such program.exe"), "-s"}, folder.path(), &child);
  EXPECT_FALSE(missing_program.isOk());
  EXPECT_EQ(child, nullptr);

  Status missing_directory = Platform::Default().startProcess({programPath(QL4271_CHILD_ECHO)},
                                                              (folder / "no such folder"), &child);
  EXPECT_FALSE(missing_directory.isOk());
  EXPECT_EQ(child, nullptr);
}

TEST(PlatformTest, CreateDirectoryReportsTakenNamesOnly) {
  const Folder folder;
  Platform& platform = Platform::Default();
  const std::string directory = (folder / "ql_1");
  ASSERT_TRUE(platform.createDirectory(directory).isOk());
  EXPECT_TRUE(platform.isDirectory(directory));
  EXPECT_EQ(platform.createDirectory(directory).kind(), Status::Kind::kAlreadyExists);

  const std::string file = (folder / "ql_2");
  ASSERT_TRUE(platform.writeFile(file, "x", false).isOk());
  EXPECT_EQ(platform.createDirectory(file).kind(), Status::Kind::kAlreadyExists);
  EXPECT_TRUE(platform.pathExists(file));
  EXPECT_FALSE(platform.isDirectory(file));

  // Below a file nothing can be created, and the name is not taken: a caller that draws new
  // names while the name is taken must not loop for ever here.
  const Status below_file = platform.createDirectory(file + platform.pathSeparator() + "ql_3");
  EXPECT_FALSE(below_file.isOk());
  EXPECT_NE(below_file.kind(), Status::Kind::kAlreadyExists);
  EXPECT_FALSE(platform.pathExists((folder / "missing")));
}

TEST(PlatformTest, WriteFileStoresExactBytesAndReplacesOldContent) {
  const Folder folder;
  Platform& platform = Platform::Default();
  const std::string file = (folder / "FXCoreCmdAsm.exe");
  ASSERT_TRUE(platform.writeFile(file, std::string(100000, 'o'), true).isOk());
  // Line ends and NUL bytes go out untranslated, and the shorter content replaces the longer.
  const std::string bytes("MZ\r\n\n\r\0\x1A\xFF", 9);
  ASSERT_TRUE(platform.writeFile(file, bytes, true).isOk());
  std::ifstream in(fsPath(file), std::ios::binary);
  const std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(stored, bytes);

  EXPECT_FALSE(
      platform
          .writeFile((folder / "missing") + platform.pathSeparator() + "HidSharp.dll", "x", false)
          .isOk());
}

}  // namespace
}  // namespace ql
