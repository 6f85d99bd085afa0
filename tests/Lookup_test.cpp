// End to end: the built tool, with the module simulator as its vendor tool, looks the serial
// number up at the scripted loopback server.
#include <gtest/gtest.h>

#include "TestServer.h"

namespace ql {
namespace {

using test::ScriptedServer;
using test::ProgramRun;

// The serial number the module simulator reports unless QL4271_SIM_SCENARIO points it to another
// script, as AnswersFromTheMockService does.
const std::string kSerial = "0X4271A5C3";

// The result line with the six keys in the record's member order.
std::string resultLine(const std::string& status, const std::string& msg,
                       const std::string& hwver = "\"\"", const std::string& fwver = "\"\"",
                       const std::string& curravail = "\"\"") {
  // hwver, fwver and curravail are spliced in as raw JSON, so a text value must bring its own
  // quotes: "\"2.1\"" gives "hwver":"2.1". msg and status get their quotes here and are not
  // escaped. curravail is the last parameter but the second key of the line.
  return R"({"msg":")" + msg + R"(","curravail":)" + curravail + R"(,"hwver":)" + hwver +
         R"(,"fwver":)" + fwver + R"(,"sn":")" + kSerial + R"(","status":")" + status +
         "\"}\r\n";
}

// Built at start-up from kSerial, so this constant and those below must stay after it: globals of
// one source file are initialised in the order of their definitions.
const std::string kOk = resultLine("ok", "");
// Expected when the exchange gave no final reply: repeated resets, a redirect that cannot be
// followed, a failed TLS handshake or a server value that makes no valid address.
const std::string kExchangeFailed =
    resultLine("failed", "Failed to contact Tamsenor server, check internet connection");
// Expected when a reply came with a status the tool does not accept, 201 and 204 included; 404 is
// kept apart and ends in "noreg".
const std::string kServiceError =
    resultLine("failed", "Unexpected error from the Tamsenor server, contact Tamsenor for help");
// Expected when the body of an accepted reply cannot be read as a JSON object: empty, an array,
// HTML, cut short or in an unknown charset.
const std::string kUnreadable =
    resultLine("failed", "Unexpected error in Tamsenor server data, contact Tamsenor for help");
// Expected for the body null, which is valid JSON but no object, and so ends differently from an
// array or an empty body.
const std::string kUnexpected =
    resultLine("failed", "Unexpected failure getting module data, contact Tamsenor for help");

// Each run gets a scratch folder of its own, so runs do not meet each other's files. Tests that
// call test::setEnv before this count on the tool inheriting the variables.
ProgramRun runTool(const std::vector<std::string>& words) {
  std::vector<std::string> command = {QL4271_GETSN_PATH};
  command.insert(command.end(), words.begin(), words.end());
  return test::runProgram(command, test::newScratchFolder());
}

ProgramRun lookUpAt(const ScriptedServer& server) {
  return runTool({"-server=127.0.0.1:" + std::to_string(server.port())});
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Standard output and the exit status must match in full, since they are what a caller of the tool
// reads; standard error only has to contain the given part.
TEST(LookupTest, EndsWithTheOutcomeOfTheReply) {
  struct Case {
    const char* label;
    std::string script;
    std::string out;
    int exit_status;
    std::string diagnostic;  // must stand in standard error
  };
  // In "members" the reply's hwver, fwver and curravail replace the empty defaults with their JSON
  // types kept, and the unknown key extra is passed on, but the reply's status "x" gives way to
  // "ok". In "own sn" the reply's sn replaces the one read from the module, while its msg "m" is
  // cleared. So the reply is merged first, and status and msg are set after it. A 302 without
  // Location counts as a plain status, whereas a 301 without one fails the exchange.
  const Case cases[] = {
      {"404", R"([{"status":404,"body":"no"}])",
       resultLine("noreg", "The module serial number " + kSerial +
                               " is not recognized, contact Tamsenor for help"),
       100, "\r\n\nHTTP status code 404\r\n"},
      {"400", R"([{"status":400}])", kServiceError, 100, "\nHTTP status code 400\r\n"},
      {"500", R"([{"status":500,"body":"{}"}])", kServiceError, 100, "\nHTTP status code 500\r\n"},
      {"201", R"([{"status":201,"body":"{}"}])", kServiceError, 100, "\nHTTP status code 201\r\n"},
      {"204", R"([{"status":204}])", kServiceError, 100, "\nHTTP status code 204\r\n"},
      {"503", R"([{"status":503}])", kServiceError, 100, "\nHTTP status code 503\r\n"},
      {"empty object", R"([{"body":"{}"}])", kOk, 0, "\nSuccessfully obtained module SN.\r\n"},
      {"members", R"([{"body":"{\"hwver\":\"2.1\",\"fwver\":3,\"curravail\":true,\"status\":\"x\",\"extra\":null}"}])",
       R"({"msg":"","curravail":true,"hwver":"2.1","fwver":3,"extra":null,"sn":")" + kSerial +
           R"(","status":"ok"})" + "\r\n",
       0, "\nSuccessfully obtained module SN.\r\n"},
      {"own sn", R"([{"body":"{\"sn\":\"0XFFFFFFFF\",\"msg\":\"m\"}"}])",
       R"({"msg":"","curravail":"","hwver":"","fwver":"","sn":"0XFFFFFFFF","status":"ok"})"
       "\r\n",
       0, ""},
      {"gzip", R"([{"body":"{\"hwver\":\"2.1\"}","gzip":true}])",
       resultLine("ok", "", "\"2.1\""), 0, ""},
      {"null", R"([{"body":"null"}])", kUnexpected, 100,
       "\nUncaught exception getting module info:\r\n"},
      {"empty body", R"([{"body":""}])", kUnreadable, 100,
       "\nException parsing JSON server response: \n\n\r\n"},
      {"array", R"([{"body":"[1,2]"}])", kUnreadable, 100,
       "\nException parsing JSON server response: \n[1,2]\n\r\n"},
      {"html", R"([{"body":"<html><body>Down</body></html>"}])", kUnreadable, 100,
       "\nException parsing JSON server response: \n<html><body>Down</body></html>\n\r\n"},
      {"unknown charset",
       R"([{"body":"{}","headers":[["Content-Type","application/json; charset=x-nonesuch"]]}])",
       kUnreadable, 100, "\nException parsing JSON server response: \nnull\n\r\n"},
      {"cut body", R"([{"body":"{\"hwver\":\"2.1\"}","cut":3}])", kUnreadable, 100,
       "\nException parsing JSON server response: \nnull\n\r\n"},
      // é is 0x82 in code page 437, in which the tool writes its lines.
      {"ISO-8859-1",
       R"([{"body":"{\"hwver\":\"\u00e9\"}","charset":"latin-1","headers":[["Content-Type","application/json; charset=iso-8859-1"]]}])",
       resultLine("ok", "", "\"\x82\""), 0, ""},
      {"Latin-1 bytes read as UTF-8", R"([{"body":"{\"hwver\":\"\u00e9\"}","charset":"latin-1"}])",
       resultLine("ok", "", "\"?\""), 0, ""},
      {"redirect followed",
       R"([{"status":301,"headers":[["Location","/tsw/moved"]]},{"body":"{\"fwver\":\"7\"}"}])",
       resultLine("ok", "", "\"\"", "\"7\""), 0, ""},
      {"302 without Location", R"([{"status":302}])", kServiceError, 100,
       "\nHTTP status code 302\r\n"},
      {"300 not followed", R"([{"status":300,"headers":[["Location","/tsw/x"]]}])", kServiceError,
       100, "\nHTTP status code 300\r\n"},
      {"301 without Location", R"([{"status":301}])", kExchangeFailed, 100,
       "\nHTTP GET exception:\n\r\nRedirectFailure: "},
      {"redirect loop",
       R"([{"status":302,"headers":[["Location","/tsw/b"]]},{"status":302,"headers":[["Location","/tsw/QL4271GetSNMeta?sn=0X4271A5C3"]]}])",
       kExchangeFailed, 100, "\nHTTP GET exception:\n\r\nRedirectFailure: Circular redirect"},
      {"four resets", R"([{"reset":true}])", kExchangeFailed, 100,
       "\nHTTP GET exception:\n\r\nHttpIoFailure: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A new server for each case, so that each script starts at its first step and no case sees
    // the requests of another.
    ScriptedServer server(c.script);
    ProgramRun result = lookUpAt(server);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.exit_status, c.exit_status);
    // An empty diagnostic is found at position 0 of any text, so the cases that give "" check
    // nothing in standard error.
    EXPECT_TRUE(contains(result.err, c.diagnostic)) << result.err;
  }
}

TEST(LookupTest, SendsTheRequestLineAndItsTwoHeaders) {
  ScriptedServer server(R"([{"body":"{}"}])");
  ProgramRun result = lookUpAt(server);
  EXPECT_EQ(result.exit_status, 0);
  std::vector<test::SeenRequest> seen = server.requests();
  // ASSERT rather than EXPECT, because seen[0] below must not be read from an empty list.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].line, "GET /tsw/QL4271GetSNMeta?sn=" + kSerial + " HTTP/1.1");
  EXPECT_EQ(seen[0].header("Content-Type"), "text/plain");
  EXPECT_EQ(seen[0].header("Accept"), "*/*");
}

// A connection reset before the reply leads to another request, up to four in all; once a reply
// has begun, its failure is final.
TEST(LookupTest, SendsAgainOnlyAfterAResetBeforeTheReply) {
  struct Case {
    const char* script;
    std::size_t requests;
    int exit_status;
  };
  // In the second case three resets use up three requests and the fourth is answered, so the tool
  // ends with 0. In the third case the reply breaks off; a second request would have met the "{}"
  // step and ended with 0, so one request and status 100 show that none was sent.
  const Case cases[] = {
      {R"([{"reset":true}])", 4, 100},
      {R"([{"reset":true},{"reset":true},{"reset":true},{"body":"{}"}])", 4, 0},
      {R"([{"body":"{\"a\":1}","cut":2},{"body":"{}"}])", 1, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    ScriptedServer server(c.script);
    EXPECT_EQ(lookUpAt(server).exit_status, c.exit_status);
    EXPECT_EQ(server.requests().size(), c.requests);
  }
}

TEST(LookupTest, SendsACookieThatARedirectSet) {
  ScriptedServer server(
      R"([{"status":302,"headers":[["Location","/tsw/next"],["Set-Cookie","visit=1; Path=/"]]},)"
      R"({"body":"{}"}])");
  // The final {} adds nothing to the record, so the plain ok line shows that the redirect was
  // followed to its end.
  EXPECT_EQ(lookUpAt(server).out, kOk);
  std::vector<test::SeenRequest> seen = server.requests();
  // Both hops reach the same server, so its log holds the first request and then the redirected
  // one, which is seen[1].
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].line, "GET /tsw/next HTTP/1.1");
  EXPECT_EQ(seen[1].header("Cookie"), "visit=1");
}

TEST(LookupTest, FailsOnceAgainstAnUntrustedCertificate) {
  // The tool trusts only the system's roots, so the test CA's certificate must fail; the
  // plain server sends the tool there.
  ScriptedServer tls_server(R"([{"body":"{}"}])", "server");
  // The TLS server has to be started first, because its port goes into the Location of this
  // script.
  ScriptedServer server(R"([{"status":307,"headers":[["Location",")" +
                        tls_server.httpsUrl("127.0.0.1", "/tsw/QL4271GetSNMeta") + R"("]]}])");
  // The variables by which other programs could be made to trust the test CA change nothing.
  const std::string ca = (test::certificates() / "ca.pem").string();
  const char* trust_variables[] = {"SSL_CERT_FILE", "CURL_CA_BUNDLE", "SSL_CERT_DIR"};
  for (const char* name : trust_variables) {
    // SSL_CERT_DIR names a folder of certificates, the other two a single file.
    test::setEnv(name, std::string(name) == "SSL_CERT_DIR" ? test::certificates().string() : ca);
  }
  ProgramRun result = lookUpAt(server);
  // Cleared right after the run, because the variables belong to the test process and would reach
  // the tools that later tests start.
  for (const char* name : trust_variables) test::unsetEnv(name);
  EXPECT_EQ(result.out, kExchangeFailed);
  EXPECT_EQ(result.exit_status, 100);
  EXPECT_TRUE(contains(result.err, "TlsFailure: ")) << result.err;
  // One connection shows that a failed handshake is not tried again, unlike a reset; no request is
  // logged because HTTP data would only follow a completed handshake.
  EXPECT_EQ(tls_server.connections(), 1);
  EXPECT_EQ(tls_server.requests().size(), 0u);
}

TEST(LookupTest, FailsBeforeSendingForAServerValueThatBreaksTheAddress) {
  ScriptedServer server(R"([{"body":"{}"}])");
  const std::string port = std::to_string(server.port());
  // A name without a value, an empty value, a blank inside the address and a quote after the port.
  // The last two carry the port of a live server, so a tool that tried to connect in spite of them
  // could show up in its count.
  for (const std::string& word : {std::string("-server"), std::string("-server="),
                                  "-server=127.0.0.1 :" + port, "-server=127.0.0.1:" + port + "\"x"}) {
    SCOPED_TRACE(word);
    ProgramRun result = runTool({word});
    EXPECT_EQ(result.out, kExchangeFailed);
    EXPECT_EQ(result.exit_status, 100);
    EXPECT_TRUE(contains(result.err, "\nHTTP GET exception:\n\r\nInvalidAddress: ")) << result.err;
  }
  // Counts connections, not requests, so that even a connection opened and dropped without a
  // request would be noticed.
  EXPECT_EQ(server.connections(), 0);
}

TEST(LookupTest, IgnoresTheProxyVariables) {
  // Nothing listens on this port, so a tool that obeyed the variables would fail to connect and
  // print kExchangeFailed instead of kOk.
  const int closed_port = test::closedPort();
  const std::string proxy = "http://127.0.0.1:" + std::to_string(closed_port);
  test::setEnv("http_proxy", proxy);
  test::setEnv("ALL_PROXY", proxy);
  ScriptedServer server(R"([{"body":"{}"}])");
  ProgramRun result = lookUpAt(server);
  test::unsetEnv("http_proxy");
  test::unsetEnv("ALL_PROXY");
  EXPECT_EQ(result.out, kOk);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].line, "GET /tsw/QL4271GetSNMeta?sn=" + kSerial + " HTTP/1.1");
}

TEST(LookupTest, AnswersFromTheMockService) {
  std::filesystem::path folder = test::newScratchFolder();
  // The destructor of ServerProcess closes the child's standard input and then waits for it, so
  // the service has to be told to end at that point.
  test::ServerProcess service({test::python(), QL4271_SOURCE_DIR "/tools/mock_service/mock_service.py",
                               "--until-stdin-closes", "--idle-timeout", "60"},
                              folder);
  const std::string server = "-server=127.0.0.1:" + std::to_string(service.port());
  ProgramRun known = runTool({server});
  // The arguments stand in the order hwver, fwver, curravail, so "1.08" is curravail although it
  // is printed second.
  EXPECT_EQ(known.out, resultLine("ok", "", "\"2.1\"", "\"1.07\"", "\"1.08\""));
  EXPECT_EQ(known.exit_status, 0);

  // The simulator reports a serial number the service does not know.
  test::writeTextFile((folder / "unknown.txt").string(), "out 0X4271FFFF\\r\\n\n");
  test::setEnv("QL4271_SIM_SCENARIO", (folder / "unknown.txt").string());
  ProgramRun unknown = runTool({server});
  test::unsetEnv("QL4271_SIM_SCENARIO");
  // Written out in full because resultLine() always puts kSerial in the sn field.
  EXPECT_EQ(unknown.out,
            R"({"msg":"The module serial number 0X4271FFFF is not recognized, contact Tamsenor )"
            R"(for help","curravail":"","hwver":"","fwver":"","sn":"0X4271FFFF","status":"noreg"})"
            "\r\n");
  EXPECT_EQ(unknown.exit_status, 100);
}

}  // namespace
}  // namespace ql
