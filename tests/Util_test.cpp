/*
 * Covers option parsing, the lookup of files carried inside the program, and the staging of those
 * files into a new temporary directory. Most staging tests run on the fake platform, whose fields
 * script the random numbers, the taken names and the failures, and whose records show what was
 * attempted. The last one uses the real platform and looks at the files left on disk. Two carried
 * files, one of them holding a zero byte, serve as the common input.
 */
#include "Util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "Failure.h"
#include "TestUtil.h"

namespace ql {
namespace {

struct ArgsCase {
  std::vector<std::string> words;
  std::map<std::string, std::string> entries;
};

TEST(UtilTest, ProcessArgsReadsEveryWordAsOneOption) {
  // One leading dash is dropped first, and key and value are trimmed after that, so " -server=x"
  // keeps its dash. Trimming takes blanks and control characters below 0x20, but not 0x7F or a
  // UTF-8 no-break space. A word with two or more equals signs counts as an empty key with an
  // empty value, even when nothing follows the last sign, as in "a=b=".
  const ArgsCase cases[] = {
      {{}, {}},
      {{"-server=host:8080"}, {{"server", "host:8080"}}},
      {{"server=host:8080"}, {{"server", "host:8080"}}},
      {{"--server=x"}, {{"-server", "x"}}},
      {{"-Server=x"}, {{"Server", "x"}}},
      {{"-server"}, {{"server", ""}}},
      {{"server="}, {{"server", ""}}},
      {{"=x"}, {{"", "x"}}},
      {{"-=x"}, {{"", "x"}}},
      {{"="}, {{"", ""}}},
      {{"-"}, {{"", ""}}},
      {{""}, {{"", ""}}},
      {{"a=b=c"}, {{"", ""}}},
      {{"-server=host=x"}, {{"", ""}}},
      {{"a=b="}, {{"", ""}}},
      {{"-server = host"}, {{"server", "host"}}},
      {{"-my key=my value"}, {{"my key", "my value"}}},
      {{" -server=x"}, {{"-server", "x"}}},
      {{"\t\x01server\x1F=\x7Fvalue\n"}, {{"server", "\x7Fvalue"}}},
      {{"server=\xC2\xA0x\xC2\xA0"}, {{"server", "\xC2\xA0x\xC2\xA0"}}},
      {{"-server=a", "-server=b"}, {{"server", "b"}}},
      {{"-server=a", "-server"}, {{"server", ""}}},
      {{"=first", "a=b=c", "-=last"}, {{"", "last"}}},
      {{"server=x", "other=y"}, {{"server", "x"}, {"other", "y"}}},
  };
  for (const ArgsCase& c : cases) {
    std::string label;
    for (const std::string& word : c.words) label += "[" + word + "]";
    SCOPED_TRACE(label);
    std::unique_ptr<SafeMap> options = Util::processArgs(c.words);
    ASSERT_NE(options, nullptr);
    // The size check catches entries beyond the expected ones, which the loop below would not
    // notice.
    EXPECT_EQ(options->size(), static_cast<std::int32_t>(c.entries.size()));
    for (const auto& [key, value] : c.entries) {
      EXPECT_TRUE(options->containsKey(Value(key))) << key;
      EXPECT_EQ(options->getStr(key), value) << key;
    }
    // Also checks absence: "-Server=x" and "--server=x" must not set the key "server".
    EXPECT_EQ(options->containsKey(Value("server")), c.entries.count("server") == 1);
  }
}

std::string carriedName(const std::string& file) {
  return std::string(Util::kResourceNamespace) + "data/" + file;
}

const CarriedFile kBothFiles[] = {
    {"com/tamsenorworks/ql4271/update4271/data/FXCoreCmdAsm.exe", "tool bytes"},
    {"com/tamsenorworks/ql4271/update4271/data/HidSharp.dll", std::string_view("dll\0bytes", 9)},
};

TEST(UtilTest, FindResourceLooksBelowTheResourceNamespace) {
  EXPECT_EQ(Util::findResource(kBothFiles, "data/HidSharp.dll"), std::string_view("dll\0bytes", 9));
  EXPECT_EQ(Util::findResource(kBothFiles, "data/FXCoreCmdAsm.exe"), "tool bytes");
  // The lookup puts the namespace in front by itself, so neither a bare file name nor an already
  // complete name matches.
  EXPECT_EQ(Util::findResource(kBothFiles, "HidSharp.dll"), std::nullopt);
  EXPECT_EQ(Util::findResource(kBothFiles, carriedName("HidSharp.dll")), std::nullopt);
  // The program's own table carries both files.
  for (const std::string& name : Util::exeList()) {
    EXPECT_TRUE(Util::findResource(carriedFiles(), "data/" + name).has_value()) << name;
  }
}

// The failure that `stage` raises; fails the test when it raises none.
std::string stagingFailure(Platform& platform, std::span<const CarriedFile> files) {
  try {
    Util::stageExecutables(platform, files);
  } catch (const Failure& failure) {
    return failure.what();
  }
  // Reached only when staging returned normally.
  ADD_FAILURE() << "staging did not fail";
  return "";
}

TEST(UtilTest, StagingDrawsAgainWhileTheNameIsTaken) {
  test::FakePlatform platform;
  // The first two draws both give the taken name ql_0, so a third is needed. The largest 64-bit
  // number shows that the name is written as an unsigned decimal; a signed one would read -1.
  platform.random_numbers = {0, 0, 18446744073709551615ull};
  platform.taken_names = {"/fake-tmp/ql_0"};
  std::string dir = Util::stageExecutables(platform, kBothFiles);
  EXPECT_EQ(dir, "/fake-tmp/ql_18446744073709551615");
  // The refused attempts are not recorded, so exactly one directory was made.
  EXPECT_EQ(platform.created, std::vector<std::string>{dir});
  EXPECT_EQ(platform.written, (std::vector<std::string>{dir + "/FXCoreCmdAsm.exe",
                                                        dir + "/HidSharp.dll"}));
  // The tool is written as executable, the library is not.
  EXPECT_EQ(platform.written_executable, (std::vector<bool>{true, false}));
  EXPECT_TRUE(platform.out.empty() && platform.err.empty());
}

TEST(UtilTest, StagingFailuresCarryTheirTexts) {
  struct Case {
    const char* name;
    std::function<void(test::FakePlatform&)> fault;
    std::string failure;
    std::size_t files_written;
  };
  // Each fault strikes at a later step than the one before. A status with an empty message shows
  // up as "null" in the text.
  const Case cases[] = {
      {"temporary folder unknown",
       [](test::FakePlatform& p) {
         p.temp_folder_status = Status::error(Status::Kind::kIoError, "no temp folder");
       },
       "Unable to create temp directory: no temp folder", 0},
      {"creation fails without a message",
       [](test::FakePlatform& p) { p.create_status = Status::error(Status::Kind::kIoError, ""); },
       "Unable to create temp directory: null", 0},
      {"created directory is not there",
       [](test::FakePlatform& p) { p.directory_exists = false; },
       "Unable to create a temporary directory for staging files", 0},
      {"second file's write fails part-way",
       [](test::FakePlatform& p) {
         p.write_file = [](const std::string& path, std::string_view) {
           // Lets the first file through, so staging fails on the second. The fake records a path
           // before it runs this function, hence two writes. The name ends in 42 because no random
           // numbers are scripted.
           if (!path.ends_with("HidSharp.dll")) return Status::ok();
           return Status::error(Status::Kind::kIoError, "Unable to write " + path + ": disk full");
         };
       },
       "Unable to write /fake-tmp/ql_42/HidSharp.dll: disk full", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::FakePlatform platform;
    c.fault(platform);
    EXPECT_EQ(stagingFailure(platform, kBothFiles), c.failure);
    EXPECT_EQ(platform.written.size(), c.files_written);
  }
}

TEST(UtilTest, StagingWithoutTheSecondFileLeavesOnlyTheFirst) {
  // The scratch folder is made before the redirect, so that it lies below the original temporary
  // folder.
  std::string temp = test::newScratchFolder();
  test::setTemporaryFolder(temp);
  const CarriedFile only_tool[] = {kBothFiles[0]};
  std::string failure;
  try {
    Util::stageExecutables(Platform::Default(), only_tool);
    ADD_FAILURE() << "staging did not fail";
  } catch (const Failure& e) {
    EXPECT_EQ(e.kind(), "MissingResource");
    failure = e.what();
  }
  // The message is the full carried name, not the path relative to the namespace.
  EXPECT_EQ(failure, carriedName("HidSharp.dll"));
  std::vector<std::string> staged = test::stagingDirectories(temp);
  // The first file stays behind in its directory after the failure. The assertion guards the
  // indexing of `staged` below.
  ASSERT_EQ(staged.size(), 1u);
  EXPECT_EQ(test::readFile(staged[0] + "/FXCoreCmdAsm.exe"), "tool bytes");
  EXPECT_FALSE(std::filesystem::exists(staged[0] + "/HidSharp.dll"));
}

}  // namespace
}  // namespace ql
