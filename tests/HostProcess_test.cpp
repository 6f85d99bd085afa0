// Host programs started from a test: the way the python servers reach the tests on every OS.
#include "HostProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace ql::test {
namespace {

std::string readAll(InputStream& stream) {
  std::string text;
  char buffer[4096];
  std::size_t count = 0;
  while (stream.read(buffer, sizeof(buffer), &count).isOk() && count > 0)
    text.append(buffer, count);
  return text;
}

// Waits for the end of its input, writes the numbers 0 to 99999 (more than one read or frame
// takes) to standard output, the file named after "=" in its first argument to standard
// error, and ends with status 3.
constexpr const char* kProgram =
    "import sys\n"
    "sys.stdin.buffer.read()\n"
    "sys.stdout.buffer.write(b''.join(b'%d\\n' % i for i in range(100000)))\n"
    "sys.stderr.buffer.write(open(sys.argv[1].partition('=')[2], 'rb').read())\n"
    "sys.exit(3)\n";

TEST(HostProcessTest, RelaysStreamsFilesAndExitStatus) {
  std::filesystem::path file = std::filesystem::temp_directory_path() / "host process test.txt";
  { std::ofstream(file, std::ios::binary) << "from a file\r\n"; }

  std::unique_ptr<ChildProcess> child;
  const Status started =
      startHostProcess({QL4271_HOST_PYTHON, "-c", kProgram, "--file=" + file.string()}, "", &child);
  ASSERT_TRUE(started.isOk()) << started.message();
  std::string err;
  std::thread err_reader([&] { err = readAll(child->standardError()); });
  ASSERT_TRUE(child->closeStandardInput().isOk());
  const std::string out = readAll(child->standardOutput());
  err_reader.join();
  std::int32_t status = -1;
  ASSERT_TRUE(child->wait(&status).isOk());
  std::string expected;
  for (int i = 0; i < 100000; ++i) expected += std::to_string(i) + "\n";
  EXPECT_EQ(out, expected);
  EXPECT_EQ(err, "from a file\r\n");
  EXPECT_EQ(status, 3);
  std::filesystem::remove(file);
}

TEST(HostProcessTest, MissingProgramFailsToStart) {
  std::unique_ptr<ChildProcess> child;
  EXPECT_FALSE(startHostProcess({"/nonexistent/python3"}, "", &child).isOk());
  EXPECT_EQ(child, nullptr);
}

}  // namespace
}  // namespace ql::test
