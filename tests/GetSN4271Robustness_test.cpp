// End to end: the built tool against what a broken or hostile world can hand it: replies that
// are huge, deep, colliding, badly encoded or cut; vendor-tool output that is huge, oddly
// broken into lines or held open by another process; exchanges that fail; and standard
// streams whose reader has gone. Each run must end in its outcome, with one result line and
// the outcome's exit status, never a crash or a hang (CTest's time-out catches a hang).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "AsyncStreamReader.h"
#include "TestServer.h"
#include "TestUtil.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace ql {
namespace {

using test::ProgramRun;
using test::ScriptedServer;
using test::collidingKey;
using test::collidingObject;

const std::string kSerial = "0X4271A5C3";

std::string resultLine(const std::string& status, const std::string& msg,
                       const std::string& hwver = "\"\"") {
  return R"({"msg":")" + msg + R"(","curravail":"","hwver":)" + hwver + R"(,"fwver":"","sn":")" +
         kSerial + R"(","status":")" + status + "\"}\r\n";
}

const std::string kOk = resultLine("ok", "");
const std::string kExchangeFailed =
    resultLine("failed", "Failed to contact Tamsenor server, check internet connection");
const std::string kUnreadable =
    resultLine("failed", "Unexpected error in Tamsenor server data, contact Tamsenor for help");
const std::string kNoBody = "\nException parsing JSON server response: \nnull\n\r\n";

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::size_t lineCount(const std::string& out) {
  std::size_t count = 0;
  for (const char c : out) count += c == '\n';
  return count;
}

std::string repeat(const std::string& piece, std::size_t count) {
  std::string out;
  out.reserve(piece.size() * count);
  for (std::size_t i = 0; i < count; ++i) out += piece;
  return out;
}

// A script of one reply whose body is `json`, written as a JSON string.
std::string replyScript(const std::string& json) {
  std::string escaped;
  escaped.reserve(json.size() + 16);
  for (const char c : json) {
    if (c == '"' || c == '\\') escaped += '\\';
    escaped += c;
  }
  return R"([{"body":")" + escaped + "\"}]";
}

// Each test gets its own temporary folder, for the tool's staging directories and for the
// simulator's scenario, and leaves no scenario behind for the next one.
class GetSN4271RobustnessTest : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = test::newScratchFolder();
    test::setTemporaryFolder(folder_.string());
  }
  void TearDown() override {
    test::unsetEnv("QL4271_SIM_SCENARIO");
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  void useScenario(const std::string& text) {
    test::writeTextFile((folder_ / "scenario.txt").string(), text);
    test::setEnv("QL4271_SIM_SCENARIO", (folder_ / "scenario.txt").string());
  }

  ProgramRun runTool(const std::string& word) {
    return test::runProgram({QL4271_GETSN_PATH, word}, folder_.string());
  }
  ProgramRun lookUpAt(int port) { return runTool("-server=127.0.0.1:" + std::to_string(port)); }

  std::filesystem::path folder_;
};

TEST_F(GetSN4271RobustnessTest, HostileRepliesEndInTheirOutcome) {
  struct Case {
    const char* label;
    std::function<std::string()> script;
    int exit_status;
    std::string out;         // the exact result line, or a part of a long success line
    std::string diagnostic;  // must stand in standard error
  };
  const Case cases[] = {
      {"arrays nested 100,000 deep",
       [] { return replyScript("{\"v\":" + repeat("[", 100000) + repeat("]", 100000) + "}"); }, 100,
       kUnreadable, "\nException parsing JSON server response: \n{\"v\":[[[["},
      {"objects nested 100,000 deep",
       [] { return replyScript("{\"v\":" + repeat("{\"a\":", 100000) + repeat("}", 100001)); }, 100,
       kUnreadable, "\nException parsing JSON server response: \n"},
      {"a 50 MB string", [] { return replyScript("{\"v\":\"" + repeat("x", 50u << 20) + "\"}"); },
       0, "\"v\":\"" + repeat("x", 50u << 20) + "\",", "\nSuccessfully obtained module SN."},
      {"100,000 colliding keys", [] { return replyScript(collidingObject(100000)); }, 0,
       "\"" + collidingKey(99999) + "\":99999", "\nSuccessfully obtained module SN."},
      // 0xFF, 0xFE and a lone 0xC0 are each one U+FFFD, which code page 437 writes as "?".
      {"invalid UTF-8", [] { return R"([{"body_hex":"7b226877766572223a22fffec0227d"}])"; }, 0,
       resultLine("ok", "", "\"???\""), ""},
      {"corrupt gzip",
       [] {
         return R"([{"body_hex":"1f8b08000000000000030badc0ffee",)"
                R"("headers":[["Content-Encoding","gzip"]]}])";
       },
       100, kUnreadable, kNoBody},
      {"gzip expanding to 100 MiB", [] { return R"([{"gzip_bomb":100}])"; }, 100, kUnreadable,
       kNoBody},
      {"Content-Length longer than the body",
       [] { return R"([{"body":"{\"hwver\":\"2.1\"}","cut":5}])"; }, 100, kUnreadable, kNoBody},
      {"reset in the middle of the body",
       [] { return R"([{"body":"{\"hwver\":\"2.1\"}","cut":5,"cut_reset":true}])"; }, 100,
       kUnreadable, kNoBody},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScriptedServer server(c.script());
    const ProgramRun result = lookUpAt(server.port());
    EXPECT_EQ(result.exit_status, c.exit_status);
    EXPECT_EQ(lineCount(result.out), 1u);
    if (c.out.starts_with("{")) {
      EXPECT_EQ(result.out, c.out);
    } else {
      EXPECT_TRUE(contains(result.out, c.out));
      EXPECT_TRUE(contains(result.out, R"("status":"ok")"));
      EXPECT_TRUE(result.out.ends_with("}\r\n"));
    }
    EXPECT_TRUE(contains(result.err, c.diagnostic)) << result.err.substr(0, 400);
    // The tool never sends again for a reply that arrived, however broken.
    EXPECT_EQ(server.requests().size(), 1u);
  }
}

TEST_F(GetSN4271RobustnessTest, ExchangeFaultsEndAsFailedExchange) {
  const int closed_port = test::closedPort();
  struct Case {
    const char* label;
    std::string server;
    std::string failure;  // the failure kind in the trace
  };
  const Case cases[] = {
      {"refused port", "127.0.0.1:" + std::to_string(closed_port), "ConnectionRefused"},
      // The reserved top-level domain never resolves.
      {"unresolvable name", "module-service.invalid", "UnknownHost"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const ProgramRun result = runTool("-server=" + c.server);
    EXPECT_EQ(result.out, kExchangeFailed);
    EXPECT_EQ(result.exit_status, 100);
    EXPECT_TRUE(contains(result.err, "\nHTTP GET exception:\n\r\n" + c.failure)) << result.err;
  }
}

TEST_F(GetSN4271RobustnessTest, ResetBeforeEveryStatusLineIsSentFourTimesInAll) {
  ScriptedServer server(R"([{"reset":true}])");
  const ProgramRun result = lookUpAt(server.port());
  EXPECT_EQ(result.out, kExchangeFailed);
  EXPECT_EQ(result.exit_status, 100);
  EXPECT_EQ(server.requests().size(), 4u);
}

TEST_F(GetSN4271RobustnessTest, SingleLineOf100MBWithoutLineEndIsReadWhole) {
  const std::string line = kSerial + repeat("x", 100u << 20);
  test::writeTextFile((folder_ / "line.bin").string(), line);
  useScenario("out-file " + (folder_ / "line.bin").string() + "\n");
  ScriptedServer server(R"([{"body":"{}"}])");
  const ProgramRun result = lookUpAt(server.port());
  EXPECT_EQ(result.out, kOk);
  EXPECT_EQ(result.exit_status, 0);
  // The echo holds the whole line, then its line end.
  EXPECT_TRUE(contains(result.err, "Getting QL4271 serial number\r\n" + line + "\r\n"));
}

TEST_F(GetSN4271RobustnessTest, ToolOutputEndsWhenTheLastHolderOfThePipeCloses) {
  struct Case {
    const char* label;
    std::string scenario;
    std::string echo;  // the echoed output lines
  };
  const Case cases[] = {
      // The tool is gone at once; its child writes a last line 1.5 s later and closes the
      // pipe, and the job must wait for that end and keep the line.
      {"tool exits while its child holds the pipe", "serial\nhold 1500\nexit 0\n",
       kSerial + "\nheld"},
      {"tool closes its output early and keeps running", "serial\nclose-out\nsleep 1500\nexit 0\n",
       kSerial},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    useScenario(c.scenario);
    ScriptedServer server(R"([{"body":"{}"}])");
    const ProgramRun result = lookUpAt(server.port());
    EXPECT_EQ(result.out, kOk);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_TRUE(result.err.starts_with("Getting QL4271 serial number\r\n" + c.echo + "\r\n"))
        << result.err;
  }
}

TEST_F(GetSN4271RobustnessTest, LoneCarriageReturnsAndLineFeedsSplitAsOneLineEndEach) {
  useScenario("out 0X4271A5C3\\ra\\nb\\r\\r\\nc\\n\\rd\\r\\re\\n\\nf\\r\n");
  ScriptedServer server(R"([{"body":"{}"}])");
  const ProgramRun result = lookUpAt(server.port());
  EXPECT_EQ(result.out, kOk);
  EXPECT_TRUE(result.err.starts_with(
      "Getting QL4271 serial number\r\n0X4271A5C3\na\nb\n\nc\n\nd\n\ne\n\nf\r\n"))
      << result.err;
}

// Hands out the bytes in reads of one fixed size.
class ChoppedStream : public InputStream {
 public:
  ChoppedStream(std::string bytes, std::size_t size) : bytes_(std::move(bytes)), size_(size) {}
  Status read(char* buffer, std::size_t capacity, std::size_t* count) override {
    *count = std::min({size_, capacity, bytes_.size() - pos_});
    bytes_.copy(buffer, *count, pos_);
    pos_ += *count;
    return Status::ok();
  }

 private:
  std::string bytes_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

TEST(AsyncStreamReaderTest, MixedLineEndsGiveTheSameLinesInEveryReadSize) {
  // Lone "\r", lone "\n", "\r\n" and "\n\r", with one of them at every offset of a read.
  const std::string unit = "a\rb\nc\r\nd\n\re\r\r\n\n";
  const std::vector<std::string> unit_lines = {"a", "b", "c", "d", "", "e", "", ""};
  std::string bytes;
  std::vector<std::string> expected;
  for (int i = 0; i < 1200; ++i) {
    bytes += unit;
    expected.insert(expected.end(), unit_lines.begin(), unit_lines.end());
  }
  std::vector<std::size_t> sizes;
  for (std::size_t size = 1; size <= 64; ++size) sizes.push_back(size);
  for (const std::size_t size : {8191u, 8192u, 8193u}) sizes.push_back(size);
  for (const std::size_t size : sizes) {
    SCOPED_TRACE(testing::Message() << "reads of " << size);
    ChoppedStream stream(bytes, size);
    LineList lines;
    AsyncStreamReader reader(Platform::Default(), stream, "", &lines);
    reader.run();
    EXPECT_EQ(lines.toVector(), expected);
  }
}

#ifndef _WIN32
// Runs the tool with its standard output and standard error on pipes whose read ends are
// closed before it writes, or on no open file at all; returns its exit status.
int runWithGoneReaders(const std::vector<std::string>& words, bool out_gone, bool err_gone,
                       bool closed_fds) {
  int out_pipe[2];
  int err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    if (out_gone && closed_fds) {
      close(1);
    } else {
      dup2(out_pipe[1], 1);
    }
    if (err_gone && closed_fds) {
      close(2);
    } else {
      dup2(err_pipe[1], 2);
    }
    for (const int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
    std::vector<char*> argv;
    for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);
  // The gone readers first; then every case leaves at most one reader, which drains its
  // stream so that the tool never blocks on it.
  if (out_gone) close(out_pipe[0]);
  if (err_gone) close(err_pipe[0]);
  for (const auto& [fd, gone] :
       {std::pair{out_pipe[0], out_gone}, std::pair{err_pipe[0], err_gone}}) {
    if (gone) continue;
    char buffer[4096];
    while (read(fd, buffer, sizeof buffer) > 0) {
    }
    close(fd);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
#endif

TEST_F(GetSN4271RobustnessTest, GoneReaderOfAStandardStreamChangesNothing) {
#ifdef _WIN32
  GTEST_SKIP() << "closing a reader's end is tested through POSIX pipes";
#else
  struct Case {
    const char* label;
    bool out_gone;
    bool err_gone;
    bool closed_fds;
  };
  const Case cases[] = {
      {"standard output's reader gone", true, false, false},
      {"standard error's reader gone", false, true, false},
      {"both readers gone", true, true, false},
      {"standard output not open", true, false, true},
      {"both streams not open", true, true, true},
  };
  // A long echo makes sure the tool writes well past a pipe's buffer on standard error.
  test::writeTextFile((folder_ / "long.txt").string(),
                      kSerial + "\r\n" + repeat("line of output\r\n", 20000));
  useScenario("out-file " + (folder_ / "long.txt").string() + "\n");
  for (const char* script : {R"([{"body":"{}"}])", R"([{"status":404}])"}) {
    const int expected = std::string(script).find("404") != std::string::npos ? 100 : 0;
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.label << ", reply " << script);
      ScriptedServer server(script);
      const std::vector<std::string> words = {QL4271_GETSN_PATH,
                                              "-server=127.0.0.1:" + std::to_string(server.port())};
      EXPECT_EQ(runWithGoneReaders(words, c.out_gone, c.err_gone, c.closed_fds), expected);
      EXPECT_EQ(server.requests().size(), 1u);
    }
  }
#endif
}

}  // namespace
}  // namespace ql
