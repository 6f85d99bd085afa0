// The real platform layer's own promises that the end-to-end tests do not show.
#include "platform/Platform.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "TestUtil.h"

namespace ql {
namespace {

#ifndef _WIN32
// On Windows the words come from the wide command line, not from argv; the child-process tests
// check them there.
TEST(PlatformTest, CommandLineWordsReplaceBytesThatAreNotUtf8) {
  char program[] = "getsn4271";
  char good[] = "-server=h\xC3\xA9";
  char bad[] = "a\xFF" "b";
  char cut[] = "c\xE2\x82";
  char* argv[] = {program, good, bad, cut, nullptr};
  EXPECT_EQ(Platform::Default().commandLineWords(4, argv),
            (std::vector<std::string>{"-server=h\xC3\xA9", "a\uFFFD" "b", "c\uFFFD"}));
}
#endif

TEST(PlatformTest, TemporaryFolderHasNoTrailingSeparator) {
  std::string folder = test::newScratchFolder();
  test::setTemporaryFolder(folder + Platform::Default().pathSeparator());
  std::string reported;
  ASSERT_TRUE(Platform::Default().temporaryFolder(&reported).isOk());
  EXPECT_EQ(std::filesystem::path(reported), std::filesystem::path(folder));
  EXPECT_NE(reported.back(), Platform::Default().pathSeparator());
}

TEST(PlatformTest, CreateDirectoryReportsATakenName) {
  std::string path = test::newScratchFolder() + Platform::Default().pathSeparator() + "d";
  Platform& platform = Platform::Default();
  ASSERT_TRUE(platform.createDirectory(path).isOk());
  EXPECT_TRUE(platform.isDirectory(path));
  Status again = platform.createDirectory(path);
  EXPECT_EQ(again.kind(), Status::Kind::kAlreadyExists);
}

#ifndef _WIN32
TEST(PlatformTest, FailedWriteIsReportedWithThePath) {
  Status status = Platform::Default().writeFile("/dev/full", std::string(100000, 'x'), false);
  EXPECT_FALSE(status.isOk());
  EXPECT_NE(status.message().find("Unable to write /dev/full"), std::string::npos)
      << status.message();
}
#endif

}  // namespace
}  // namespace ql
