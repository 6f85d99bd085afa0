// End-to-end tests: the built getsn4271 run as a user runs it, with the carried module
// simulator steered by a scenario file through the environment.
#include "GetSN4271.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "Failure.h"
#include "TestServer.h"
#include "TestUtil.h"

namespace ql {
namespace {

using test::ProgramRun;

// This text opens standard error even when staging the tool then fails, so the expected texts
// below put it first. The "\r\n" is the console's line end on each platform.
const std::string kProgress = "Getting QL4271 serial number\r\n";
const std::string kBoardMessage =
    "There was an error opening the dev board, please check hardware and restart";
// The same message as it comes back in the echo: the run rewrites "dev board" to "device".
// Scenarios feed kBoardMessage in, and expectations on standard error use this form.
const std::string kBoardEcho =
    "There was an error opening the device, please check hardware and restart";
// The leading "\n" belongs to the diagnostic text itself, while the closing "\r\n" is added when
// the line is written. That is why the table test of describeOutcome expects the same texts
// without "\r\n".
const std::string kUnexpectedDiagnostic = "\nUncaught exception getting module info:\r\n";
const std::string kSuccessDiagnostic = "\nSuccessfully obtained module SN.\r\n";

// The result line as the tool writes it, members in the record's fixed order.
std::string resultLine(const std::string& status, const std::string& msg,
                       const std::string& sn) {
  // Nothing is escaped here, so callers pass texts as they stand in the JSON line, with characters
  // outside ASCII already in code page 437. The three empty members fit runs that got no reply or
  // the reply "{}".
  return "{\"msg\":\"" + msg + "\",\"curravail\":\"\",\"hwver\":\"\",\"fwver\":\"\",\"sn\":\"" + sn +
         "\",\"status\":\"" + status + "\"}\r\n";
}

const std::string kCannotOpenMsg = "Unable to connect to QL4271 module, check hardware and try again";
const std::string kToolFailedMsg = "Failed to connect to QL4271 module, check log messsages";
const std::string kUnexpectedDataMsg = "Module returned unexpected data, check log messsages";
const std::string kUnexpectedMsg =
    "Unexpected failure getting module data, contact Tamsenor for help";

// Runs the real program in a child process, steered through environment variables that the child
// inherits. Each test owns a scratch folder holding the scenario file, with a separate "tmp" below
// it for staging, so that the staging directories can be counted apart from the fixture's own
// files.
class GetSN4271Test : public ::testing::Test {
 protected:
  // The folder must exist before the temporary folder setting points at it. Clearing the scenario
  // keeps one left in the environment from steering a test that sets none.
  void SetUp() override {
    folder_ = test::newScratchFolder();
    temp_ = folder_ + "/tmp";
    std::filesystem::create_directory(temp_);
    test::setTemporaryFolder(temp_);
    test::unsetEnv("QL4271_SIM_SCENARIO");
  }
  void TearDown() override {
    test::unsetEnv("QL4271_SIM_SCENARIO");
    // Each run stages another copy of the tool; a failed test keeps its folder to look at.
    if (!HasFailure()) std::filesystem::remove_all(folder_);
  }

  // Call this before runTool: the path goes into the environment, and a second call overwrites the
  // same file, so the latest scenario holds. In the scenario strings "\n" ends a command, while
  // "\\n" reaches the simulator as a backslash and a letter, which it turns into a byte of output.
  void useScenario(const std::string& text) {
    std::string path = folder_ + "/scenario.txt";
    test::writeTextFile(path, text);
    test::setEnv("QL4271_SIM_SCENARIO", path);
  }

  // The words are taken by value, so putting the program in front as the first argument leaves the
  // caller's list alone. The second parameter lets a test run another build, such as the one that
  // carries something that is not a program.
  ProgramRun runTool(std::vector<std::string> words = {},
                     const std::string& program = QL4271_GETSN_PATH) {
    words.insert(words.begin(), program);
    return test::runProgram(words, folder_);
  }

  // The exit status the OS reports for the simulator itself under the current scenario.
  std::int32_t simulatorStatus() {
    // Uses the same "-s" option and the same environment as the staged copy gets, so any
    // shortening of the status by the system affects both runs alike.
    return test::runProgram({QL4271_MODULE_SIM_PATH, "-s"}, folder_).exit_status;
  }

  std::string folder_;
  std::string temp_;
};

// One run that ends before any lookup, compared byte for byte on both streams. The scenario is the
// simulator's script, and exit_status is the status of getsn4271, not always that of the
// simulator.
struct OutcomeCase {
  const char* name;
  std::string scenario;
  std::string result_line;
  std::string err;  // the whole of standard error
  int exit_status;
};

TEST_F(GetSN4271Test, ToolFailuresAndMissingSerialEndWithTheirOutcome) {
  // Any status but 0 decides the outcome, even beside a serial number, and is passed on; with
  // status 0 a missing or short serial gives 100. The board message counts when it stands in
  // standard output, not in standard error. Output lines are joined by "\n" and then ended by
  // "\r\n": the message and one empty line give the message, "\n" and "\r\n". One empty line
  // therefore echoes as a bare "\r\n", while no output at all echoes nothing.
  const OutcomeCase cases[] = {
      {"board-open message then an empty line, status 3",
       "out " + kBoardMessage + "\\r\\n\\r\\n\nexit 3\n", resultLine("noconnect", kCannotOpenMsg, ""),
       kProgress + kBoardEcho + "\n\r\n", 3},
      {"board-open message on stderr only", "err " + kBoardMessage + "\\r\\n\nexit 1\n",
       resultLine("noconnect", kToolFailedMsg, ""), kProgress + kBoardEcho + "\r\n", 1},
      {"board-open message in upper case is no match", "out Error Opening The Dev Board\\n\nexit 1\n",
       resultLine("noconnect", kToolFailedMsg, ""), kProgress + "Error Opening The Dev Board\r\n", 1},
      {"status 1 and no output", "exit 1\n", resultLine("noconnect", kToolFailedMsg, ""), kProgress,
       1},
      {"a serial number but status 2", "serial\nexit 2\n", resultLine("noconnect", kToolFailedMsg, ""),
       kProgress + "0X4271A5C3\r\n", 2},
      {"no output and status 0", "exit 0\n", resultLine("failed", kUnexpectedDataMsg, ""),
       kProgress + "\nNo serial number found in output data\r\n", 100},
      {"a lower-case 0x", "out 0x1A2B3C4D\\n\n", resultLine("failed", kUnexpectedDataMsg, ""),
       kProgress + "0x1A2B3C4D\r\n\nNo serial number found in output data\r\n", 100},
      {"one empty output line", "out \\n\n", resultLine("failed", kUnexpectedDataMsg, ""),
       kProgress + "\r\n\nNo serial number found in output data\r\n", 100},
      {"serial cut short at the end", "out 0X1A2B", resultLine("failed", kUnexpectedDataMsg, ""),
       kProgress + "0X1A2B\r\n\nSerial number format is invalid\r\n", 100},
      {"serial only on stderr", "err 0X1A2B3C4D\\n\n", resultLine("failed", kUnexpectedDataMsg, ""),
       kProgress + "0X1A2B3C4D\r\n\nNo serial number found in output data\r\n", 100},
  };
  // No service is set up, because none of these cases gets as far as the lookup.
  for (const OutcomeCase& c : cases) {
    SCOPED_TRACE(c.name);
    useScenario(c.scenario);
    ProgramRun run = runTool();
    EXPECT_EQ(run.out, c.result_line);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.exit_status, c.exit_status);
  }
}

TEST_F(GetSN4271Test, ToolStatusPassesThroughAsTheOsReportsIt) {
  // Negative and large statuses come back as the OS gives them (on POSIX only the low byte,
  // and 128 + signal for an abort); whatever that is, the tool ends with the same status.
  const char* scenarios[] = {"exit -1\n", "exit 300\n", "exit 255\n", "abort\n"};
  // On POSIX -1 comes back as 255 and 300 as 300 - 256 = 44, so the expected values cannot be
  // written down as fixed numbers for each system.
  for (const char* scenario : scenarios) {
    SCOPED_TRACE(scenario);
    useScenario(scenario);
    std::int32_t expected = simulatorStatus();
    // A status of 0 would lead the run on to the search for a serial number, and the expected
    // "noconnect" line would no longer apply.
    ASSERT_NE(expected, 0);
    ProgramRun run = runTool();
    EXPECT_EQ(run.exit_status, expected);
    EXPECT_EQ(run.out, resultLine("noconnect", kToolFailedMsg, ""));
  }
}

// Shared by the serial number test and the line reader test. The latter leaves sn empty and does
// not check it, since its runs end with status 9.
struct SerialCase {
  const char* name;
  std::string scenario;
  std::string sn;    // as it stands in the result line
  std::string echo;  // the echoed output lines
};

// A loopback service that knows every serial number, so that a run that reads one succeeds.
std::string knowingService(const test::ScriptedServer& server) {
  // The result holds just the port number, so the server object must outlive each run that uses
  // the option.
  return "-server=127.0.0.1:" + std::to_string(server.port());
}
// An empty object adds no members to the record, which keeps hwver, fwver and curravail empty as
// resultLine expects. The single scripted reply also serves several runs in a row.
const char kKnowsAll[] = R"([{"body":"{}"}])";

// The serial number is the ten characters from the first "0X" on, taken after the lines are joined
// with "<br>". So "0X12 0X1A2B3C4D" gives "0X12 0X1A2", and "0X1A2B" followed by a new line gives
// six characters plus the four of "<br>". Counting is by character: the byte E9 is decoded to one
// letter, which completes the ten and goes out as 82 in code page 437.
TEST_F(GetSN4271Test, SerialNumberIsCutFromTheJoinedOutput) {
  test::ScriptedServer service(kKnowsAll);
  const SerialCase cases[] = {
      {"the simulator's own serial", "serial\n", "0X4271A5C3", "0X4271A5C3"},
      {"text around the serial", "out SN 0X1A2B3C4D5E\\n\n", "0X1A2B3C4D", "SN 0X1A2B3C4D5E"},
      {"the first 0X counts", "out 0X12 0X1A2B3C4D\\n\n", "0X12 0X1A2", "0X12 0X1A2B3C4D"},
      {"a serial across two lines", "out 0X1A2B\\n3C4D\\n\n", "0X1A2B<br>", "0X1A2B\n3C4D"},
      {"a non-ASCII tenth character", "out 0X1A2B3C4\\xE9\\n\n", "0X1A2B3C4\x82",
       "0X1A2B3C4\x82"},
  };
  for (const SerialCase& c : cases) {
    SCOPED_TRACE(c.name);
    useScenario(c.scenario);
    ProgramRun run = runTool({knowingService(service)});
    EXPECT_EQ(run.out, resultLine("ok", "", c.sn));
    EXPECT_EQ(run.err, kProgress + c.echo + "\r\n" + kSuccessDiagnostic);
    EXPECT_EQ(run.exit_status, 0);
  }
}

// The pause after "a\r" lets the first half of the pair arrive in a read of its own; a reader that
// forgot it would add an empty line. Bytes are decoded as windows-1252: E9 and A3 have a place in
// code page 437, 80 decodes to a character that has none, and 81 stands for no character, so the
// last two become "?". Error lines and output lines are joined as two groups, each ended by
// "\r\n", with the error group first.
TEST_F(GetSN4271Test, ReaderSplitsDecodesAndRewritesLines) {
  // A failing status keeps standard error down to the progress line and the echo.
  const SerialCase cases[] = {
      {"every kind of line end", "out a\\r\\nb\\rc\\nd\\n\\ne\\r\\n\nexit 9\n", "", "a\nb\nc\nd\n\ne"},
      {"a last line without an end", "out x\\ny\nexit 9\n", "", "x\ny"},
      {"a CR LF pair cut between two writes", "out a\\r\nsleep 100\nout \\nb\nexit 9\n", "", "a\nb"},
      {"dev board twice, Dev board kept", "out dev board dev boardDev board\\n\nexit 9\n", "",
       "device deviceDev board"},
      {"windows-1252 bytes in code page 437", "out \\xE9\\x81\\xA3\\x80\\n\nexit 9\n", "",
       "\x82?\x9C?"},
      {"error lines before output lines", "out O1\\n\nerr E1\\nE2\\n\nexit 9\n", "",
       "E1\nE2\r\nO1"},
  };
  for (const SerialCase& c : cases) {
    SCOPED_TRACE(c.name);
    useScenario(c.scenario);
    ProgramRun run = runTool();
    // With status 9 nothing follows the echo, so the whole of standard error can be compared.
    EXPECT_EQ(run.err, kProgress + c.echo + "\r\n");
    EXPECT_EQ(run.exit_status, 9);
  }
}

// The "args" command makes the simulator print its arguments and working directory. Neither of the
// user's words may appear there, and status 5 ends the run before the named server is contacted.
TEST_F(GetSN4271Test, ToolRunsStagedWithOnlyTheSerialOptionInItsFolder) {
  useScenario("args\nexit 5\n");
  ProgramRun run = runTool({"-server=example.invalid", "x=y"});
  std::vector<std::string> staged = test::stagingDirectories(temp_);
  ASSERT_EQ(staged.size(), 1u);
  // The simulator reports its working directory with symbolic links resolved, so the expected
  // folder is resolved too. The program path below stays unresolved, because it is echoed as it
  // was passed.
  std::string dir = std::filesystem::canonical(staged[0]).string();
  // The system gives the temporary folder in its own form (backslashes on Windows).
  std::string tool = std::filesystem::path(staged[0]).make_preferred().string() +
                     Platform::Default().pathSeparator() + "FXCoreCmdAsm.exe";
  EXPECT_EQ(run.err, kProgress + "arg " + tool + "\narg -s\ncwd " + dir + "\r\n");
  EXPECT_EQ(run.exit_status, 5);
}

// Windows builds the tool's command line from the staged path, which must be quoted when the
// temporary folder has a blank in it; and the whole 32-bit status comes back there.
TEST_F(GetSN4271Test, ToolRunsFromATemporaryFolderWithABlank) {
  // This folder replaces the one from SetUp, so the staging directories are looked for here and
  // not in temp_.
  const std::string temp = folder_ + Platform::Default().pathSeparator() + "temp with blank";
  std::filesystem::create_directory(temp);
  test::setTemporaryFolder(temp);
  useScenario("args\nexit 305419896\n");
  ProgramRun run = runTool();
  std::vector<std::string> staged = test::stagingDirectories(temp);
  ASSERT_EQ(staged.size(), 1u);
  const std::string dir = std::filesystem::path(staged[0]).make_preferred().string();
  const std::string tool = dir + Platform::Default().pathSeparator() + "FXCoreCmdAsm.exe";
  // The leading "\n" is the end of the progress line, so the match starts at the first argument. A
  // path split at its blank would be printed as two "arg" lines and would not match.
  EXPECT_NE(run.err.find("\narg " + tool + "\narg -s\ncwd " + dir + "\r\n"), std::string::npos)
      << run.err;
  EXPECT_EQ(run.out, resultLine("noconnect", kToolFailedMsg, ""));
#ifdef _WIN32
  EXPECT_EQ(run.exit_status, 305419896);
#else
  // The low byte is 120, which is not 0, so the run still counts as a tool failure here.
  EXPECT_EQ(run.exit_status, 305419896 & 0xFF);
#endif
}

// Staged files stay behind when a run ends, and a second run must not reuse the first directory.
// The test counts on both: two runs leave two directories to inspect.
TEST_F(GetSN4271Test, StagingLeavesOneNewDirectoryPerRunWithBothFiles) {
  useScenario("exit 4\n");
  runTool();
  runTool();
  std::vector<std::string> staged = test::stagingDirectories(temp_);
  ASSERT_EQ(staged.size(), 2u);
  for (const std::string& dir : staged) {
    SCOPED_TRACE(dir);
    std::string name = std::filesystem::path(dir).filename().string();
    // "ql_" and an unsigned 64-bit number in decimal: 1 to 20 digits, no sign, no leading 0.
    std::string digits = name.substr(3);
    ASSERT_TRUE(name.starts_with("ql_"));
    ASSERT_TRUE(!digits.empty() && digits.size() <= 20);
    EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos);
    EXPECT_TRUE(digits == "0" || digits[0] != '0');
    // Texts of equal length that hold digits alone compare in the same order as their numbers, so
    // a plain string comparison checks the 64-bit limit. With 19 digits or fewer the number fits
    // anyway.
    if (digits.size() == 20) {
      EXPECT_LE(digits, "18446744073709551615");
    }
    // Counting the entries shows that nothing lies beside the two files compared below.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir)) ++files;
    EXPECT_EQ(files, 2u);
    EXPECT_EQ(test::readFile(dir + "/FXCoreCmdAsm.exe"), test::readFile(QL4271_MODULE_SIM_PATH));
    EXPECT_EQ(test::readFile(dir + "/HidSharp.dll"), test::readFile(QL4271_HIDSHARP_PATH));
#ifndef _WIN32
    // The staged copy has to be started, so its owner needs the execute right besides read and
    // write. Masking leaves the rights of group and others open.
    auto perms = std::filesystem::status(dir + "/FXCoreCmdAsm.exe").permissions();
    EXPECT_EQ(perms & std::filesystem::perms::owner_all, std::filesystem::perms::owner_all);
#endif
  }
}

TEST_F(GetSN4271Test, UnexpectedFailuresEndWithTheCatchAllOutcome) {
  // The staging_dirs field tells how far the run got: 0 when no directory could be made, 1 when
  // the files were staged but the program could not be started.
  struct Case {
    const char* name;
    std::string program;
    bool temp_is_a_file;
    const char* trace_holds;
    std::size_t staging_dirs;
  };
  const Case cases[] = {
      {"temporary folder is a regular file", QL4271_GETSN_PATH, true,
       "Unable to create temp directory: ", 0},
      {"carried tool is not a program", QL4271_GETSN_NOT_A_PROGRAM_PATH, false,
       "FXCoreCmdAsm.exe", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case name doubles as the name of the temporary folder or file, which keeps the two cases
    // apart inside folder_.
    std::string temp = folder_ + "/" + c.name;
    if (c.temp_is_a_file) {
      test::writeTextFile(temp, "not a folder");
    } else {
      std::filesystem::create_directory(temp);
    }
    test::setTemporaryFolder(temp);
    ProgramRun run = runTool({}, c.program);
    EXPECT_EQ(run.out, resultLine("failed", kUnexpectedMsg, ""));
    // The trace after the heading depends on the system, so just the fixed beginning is compared
    // and a telling part is searched for. If standard error is shorter, substr returns what there
    // is and the comparison fails.
    EXPECT_EQ(run.err.substr(0, kProgress.size() + kUnexpectedDiagnostic.size()),
              kProgress + kUnexpectedDiagnostic);
    EXPECT_NE(run.err.find(c.trace_holds), std::string::npos) << run.err;
    EXPECT_EQ(run.exit_status, 100);
    if (!c.temp_is_a_file) {
      EXPECT_EQ(test::stagingDirectories(temp).size(), c.staging_dirs);
    }
  }
}

TEST_F(GetSN4271Test, AnyOptionWordsLeaveTheRunUnchanged) {
  useScenario("exit 6\n");
  // Empty words, words without a name or a value, unknown names, blanks around the name and a byte
  // that is not UTF-8 must neither stop the run nor add a message. Status 6 ends it before a
  // server address could matter.
  ProgramRun run = runTool({"", "-", "=", "a=b=c", "--server=x", " -server = host ", "\xFF"});
  EXPECT_EQ(run.out, resultLine("noconnect", kToolFailedMsg, ""));
  EXPECT_EQ(run.err, kProgress);
  EXPECT_EQ(run.exit_status, 6);
}

TEST_F(GetSN4271Test, ToolFloodingBothStreamsFinishes) {
  // Far more than a pipe holds, and written to both streams. If one stream were read to its end
  // before the other, the simulator would block on the full pipe and neither process would finish.
  const long long kBytes = 20'000'000;
  useScenario("flood " + std::to_string(kBytes) + "\nserial\n");
  test::ScriptedServer service(kKnowsAll);
  ProgramRun run = runTool({knowingService(service)});
  EXPECT_EQ(run.out, resultLine("ok", "", "0X4271A5C3"));
  // Standard error echoes what came from both streams, hence twice the amount, plus the progress
  // line and the line ends.
  EXPECT_GT(run.err.size(), static_cast<std::size_t>(2 * kBytes));
  EXPECT_EQ(run.exit_status, 0);
}

TEST_F(GetSN4271Test, ToolWaitingForItsInputToCloseFinishes) {
  // The simulator goes on to print its serial number after its standard input has ended, so the
  // run would hang if the tool kept that pipe open.
  useScenario("wait-stdin\nserial\n");
  test::ScriptedServer service(kKnowsAll);
  ProgramRun run = runTool({knowingService(service)});
  EXPECT_EQ(run.out, resultLine("ok", "", "0X4271A5C3"));
  EXPECT_EQ(run.exit_status, 0);
}

// The texts of every row in one table; the lookup tests reach each row end to end.
TEST_F(GetSN4271Test, EveryOutcomeHasItsTextsAndStatus) {
  // Fills every field whatever the outcome, so each row also shows which fields its texts use. The
  // -7 reaches two exit statuses, the serial number one message, 503 the service error and
  // "<html>" the unreadable reply. A module that is not recognised says 404 although http_code is
  // 503 here, so that number is fixed in its text.
  auto ending = [](Outcome outcome) {
    Ending e;
    e.outcome = outcome;
    e.tool_status = -7;
    e.serial_number = "0X1A2B3C4D";
    e.http_code = 503;
    e.reply_body = "<html>";
    return e;
  };
  struct Row {
    Outcome outcome;
    OutcomeText text;
  };
  // The members of the text are status, msg, diagnostic, trace and exit_status, in that order. The
  // trace flag is true for the three outcomes that come from a caught failure.
  const Row rows[] = {
      {Outcome::kSuccess, {"ok", "", "\nSuccessfully obtained module SN.", false, 0}},
      {Outcome::kModuleCannotBeOpened, {"noconnect", kCannotOpenMsg, "", false, -7}},
      {Outcome::kToolFailed, {"noconnect", kToolFailedMsg, "", false, -7}},
      {Outcome::kNoSerialNumber,
       {"failed", kUnexpectedDataMsg, "\nNo serial number found in output data", false, 100}},
      {Outcome::kSerialNumberWrongLength,
       {"failed", kUnexpectedDataMsg, "\nSerial number format is invalid", false, 100}},
      {Outcome::kExchangeFailed,
       {"failed", "Failed to contact Tamsenor server, check internet connection",
        "\nHTTP GET exception:\n", true, 100}},
      {Outcome::kModuleNotRecognised,
       {"noreg",
        "The module serial number 0X1A2B3C4D is not recognized, contact Tamsenor for help",
        "\nHTTP status code 404", false, 100}},
      {Outcome::kServiceError,
       {"failed", "Unexpected error from the Tamsenor server, contact Tamsenor for help",
        "\nHTTP status code 503", false, 100}},
      {Outcome::kReplyUnreadable,
       {"failed", "Unexpected error in Tamsenor server data, contact Tamsenor for help",
        "\nException parsing JSON server response: \n<html>\n", true, 100}},
      {Outcome::kUnexpectedFailure,
       {"failed", kUnexpectedMsg, "\nUncaught exception getting module info:", true, 100}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.outcome));
    OutcomeText text = describeOutcome(ending(row.outcome));
    EXPECT_EQ(text.status, row.text.status);
    EXPECT_EQ(text.msg, row.text.msg);
    EXPECT_EQ(text.diagnostic, row.text.diagnostic);
    EXPECT_EQ(text.trace, row.text.trace);
    EXPECT_EQ(text.exit_status, row.text.exit_status);
  }
}

// No ordinary input makes the first three steps fail, so the report is driven directly.
TEST_F(GetSN4271Test, EscapedFailureIsReportedWithItsThreadAndEndsWithStatusOne) {
  // The exception is made without being thrown. endEscaped ends the process, so the check runs it
  // in a child process and looks at the child's exit status, 1 rather than the 100 of the reported
  // outcomes, and at its standard error.
  auto failure = std::make_exception_ptr(Failure("OutOfMemory", "no room for the record"));
  // On Windows GoogleTest reads the captured standard error in text mode, which turns "\r\n"
  // into "\n"; the line end is checked byte for byte by the end-to-end tests.
  EXPECT_EXIT(GetSN4271::endEscaped(Platform::Default(), failure), testing::ExitedWithCode(1),
              "thread \"main\": OutOfMemory: no room for the record\r?\n"
              "OutOfMemory: no room for the record\n\tat ");
}

}  // namespace
}  // namespace ql
