// The HTTP client against the scripted loopback server, through the real backend.
#include "HttpClient.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "Failure.h"
#include "TestServer.h"
#include "TestTrust.h"

namespace ql {
namespace {

using test::ScriptedServer;

const std::vector<HttpHeader> kLookupHeaders = {{"Content-Type", "text/plain"}, {"Accept", "*/*"}};
constexpr std::int32_t kReadTimeoutMs = 5000;

// Each call builds a client with its own transport, which the client then owns. Without the flag
// the transport keeps its default options, so the test CA is not trusted.
std::unique_ptr<HttpClient> newClient(bool trust_test_ca = false) {
  HttpTransportOptions options;
  if (trust_test_ca) options = test::trustingOptions((test::certificates() / "ca.pem").string());
  std::unique_ptr<HttpTransport> transport;
  HttpStatus created = HttpTransport::create(options, &transport);
  EXPECT_TRUE(created.isOk()) << created.message();
  return std::make_unique<HttpClient>(std::move(transport), 5000);
}

// The kind of the failure that `get` raises, or "none".
std::string failureOf(HttpClient& client, const std::string& address,
                      std::int32_t read_timeout_ms = kReadTimeoutMs) {
  // The response is dropped, so "none" says only that get returned: a 500 reply counts as "none"
  // too. Exceptions other than Failure pass through and make gtest fail the test.
  try {
    client.get(address, kLookupHeaders, read_timeout_ms);
  } catch (const Failure& failure) {
    return failure.kind();
  }
  return "none";
}

// Builds one scripted reply; redirectTo(302, "/b") gives
// {"status":302,"headers":[["Location","/b"]]}. The location is pasted in unescaped, so it must
// not hold quotes or backslashes.
std::string redirectTo(int code, const std::string& location) {
  return R"({"status":)" + std::to_string(code) + R"(,"headers":[["Location",")" + location +
         R"("]]})";
}

TEST(HttpClientTest, SendsTheRequestLineAndHeadersInOrder) {
  ScriptedServer server(R"([{"body":"{}"}])");
  HttpResponse response = newClient()->get(server.url("/tsw/QL4271GetSNMeta?sn=0X1A2B3C4D"),
                                           kLookupHeaders, kReadTimeoutMs);
  EXPECT_EQ(response.status_code, 200);
  std::vector<test::SeenRequest> seen = server.requests();
  // Fatal, because the lines below index the first request.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].line, "GET /tsw/QL4271GetSNMeta?sn=0X1A2B3C4D HTTP/1.1");
  std::vector<std::string> names;
  for (const auto& [name, value] : seen[0].headers) names.push_back(name);
  // The whole list is compared, so an extra, missing or reordered header fails the test. The
  // caller's headers keep their order between Host and the ones the client adds.
  const std::vector<std::string> expected = {"Host",       "Content-Type", "Accept",
                                             "Connection", "User-Agent",   "Accept-Encoding"};
  EXPECT_EQ(names, expected);
  EXPECT_EQ(seen[0].header("Content-Type"), "text/plain");
  EXPECT_EQ(seen[0].header("Accept"), "*/*");
  EXPECT_EQ(seen[0].header("Accept-Encoding"), "gzip");
  EXPECT_EQ(seen[0].header("Connection"), "keep-alive");
  EXPECT_EQ(seen[0].header("Host"), "127.0.0.1:" + std::to_string(server.port()));
  EXPECT_EQ(seen[0].header("User-Agent"), HttpClient::kUserAgent);
}

TEST(HttpClientTest, FollowsEachRedirectCodeToTheFinalReply) {
  // Each code gets a new server and client, so no connection or cookie carries over. The query in
  // Location must survive, and the caller's headers must be sent again with the second request.
  for (int code : {301, 302, 303, 307, 308}) {
    SCOPED_TRACE(code);
    ScriptedServer server("[" + redirectTo(code, "/final?x=1") + R"(,{"body":"done"}])");
    HttpResponse response = newClient()->get(server.url("/start"), kLookupHeaders, kReadTimeoutMs);
    EXPECT_EQ(response.status_code, 200);
    EXPECT_EQ(response.body_text.value_or("<none>"), "done");
    std::vector<test::SeenRequest> seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].line, "GET /final?x=1 HTTP/1.1");
    EXPECT_EQ(seen[1].header("Content-Type"), "text/plain");
  }
}

TEST(HttpClientTest, HandsOtherRedirectRepliesToTheCaller) {
  // 300, 304 and 305 are not followed even when they carry a Location. A 302 without one is also
  // returned as an ordinary reply, unlike the other codes in the next test.
  const std::pair<int, const char*> cases[] = {
      {300, R"([{"status":300,"headers":[["Location","/x"]]}])"},
      {304, R"([{"status":304,"headers":[["Location","/x"]]}])"},
      {305, R"([{"status":305,"headers":[["Location","/x"]]}])"},
      {302, R"([{"status":302}])"},
  };
  for (const auto& [code, script] : cases) {
    SCOPED_TRACE(code);
    ScriptedServer server(script);
    EXPECT_EQ(newClient()->get(server.url(), kLookupHeaders, kReadTimeoutMs).status_code, code);
    EXPECT_EQ(server.requests().size(), 1u);
  }
}

TEST(HttpClientTest, FailsOnARedirectItCannotFollow) {
  // Without a Location, 301, 303, 307 and 308 raise a failure. The last two rows have one that
  // cannot be used: a host with a space in it, and a scheme other than HTTP.
  const char* cases[] = {
      R"([{"status":301}])",
      R"([{"status":303}])",
      R"([{"status":307}])",
      R"([{"status":308}])",
      R"([{"status":301,"headers":[["Location","http://bad host/"]]}])",
      R"([{"status":302,"headers":[["Location","ftp://127.0.0.1/x"]]}])",
  };
  for (const char* script : cases) {
    SCOPED_TRACE(script);
    ScriptedServer server(script);
    std::unique_ptr<HttpClient> client = newClient();
    EXPECT_EQ(failureOf(*client, server.url()), "RedirectFailure");
    // The failure must come straight from the first reply, without asking the server again.
    EXPECT_EQ(server.requests().size(), 1u);
  }
}

TEST(HttpClientTest, ResolvesRelativeLocationsAgainstTheCurrentAddress) {
  // From /a/x/y, "../b/c?q=1" drops y, climbs from /a/x/ to /a/ and gives /a/b/c?q=1. From there
  // "d" replaces the last segment and the query, giving /a/b/d. This shows that each step resolves
  // against the latest address, not the first.
  ScriptedServer server("[" + redirectTo(302, "../b/c?q=1") + "," + redirectTo(307, "d") + "," +
                        redirectTo(301, "//127.0.0.1:" + std::to_string(0) + "/") + "]");
  // The last one names another authority, one that no address may have; it must be refused
  // before anything is sent there.
  std::unique_ptr<HttpClient> client = newClient();
  EXPECT_EQ(failureOf(*client, server.url("/a/x/y")), "RedirectFailure");
  std::vector<test::SeenRequest> seen = server.requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1].line, "GET /a/b/c?q=1 HTTP/1.1");
  EXPECT_EQ(seen[2].line, "GET /a/b/d HTTP/1.1");
}

TEST(HttpClientTest, FailsOnAChainThatComesBackToAnAddress) {
  // The chain runs /start, /b, /start. The return to /start is noticed before it is requested
  // again, so the server sees two requests.
  ScriptedServer server("[" + redirectTo(302, "/b") + "," + redirectTo(302, "/start") + "]");
  std::unique_ptr<HttpClient> client = newClient();
  EXPECT_EQ(failureOf(*client, server.url("/start")), "RedirectFailure");
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST(HttpClientTest, FollowsFiftyRedirectsInARowButNotFiftyOne) {
  for (int redirects : {50, 51}) {
    SCOPED_TRACE(redirects);
    std::string script = "[";
    // Request /r0 is answered with a redirect to /r1, and so on. With 50 redirects, /r50 gets the
    // final body; with 51, /r50 is answered with a redirect to /r51, which is one too many.
    for (int i = 1; i <= redirects; ++i) script += redirectTo(302, "/r" + std::to_string(i)) + ",";
    script += R"({"body":"end"}])";
    ScriptedServer server(script);
    std::unique_ptr<HttpClient> client = newClient();
    EXPECT_EQ(failureOf(*client, server.url("/r0")), redirects == 50 ? "none" : "RedirectFailure");
    // The first request and 50 redirected ones either way; the 51st redirect is not followed.
    EXPECT_EQ(server.requests().size(), 51u);
  }
}

TEST(HttpClientTest, SendsACookieThatARedirectSet) {
  // The cookie's path "/" covers all three addresses used here.
  ScriptedServer server(
      R"([{"status":302,"headers":[["Location","/next"],["Set-Cookie","session=abc; Path=/"]]},)"
      R"({"body":"{}"},{"body":"{}"}])");
  // One client makes both calls, since the test also checks that a cookie outlives the get that
  // received it.
  std::unique_ptr<HttpClient> client = newClient();
  client->get(server.url("/first"), kLookupHeaders, kReadTimeoutMs);
  client->get(server.url("/again"), kLookupHeaders, kReadTimeoutMs);
  std::vector<test::SeenRequest> seen = server.requests();
  ASSERT_EQ(seen.size(), 3u);
  // The first request goes out before any cookie is set; the redirected one and the later separate
  // get must both carry it.
  EXPECT_EQ(seen[0].header("Cookie"), "<none>");
  EXPECT_EQ(seen[1].header("Cookie"), "session=abc");
  EXPECT_EQ(seen[2].header("Cookie"), "session=abc");
}

TEST(HttpClientTest, SendsAgainOnlyWhileTheConnectionBreaksBeforeTheReply) {
  struct Case {
    const char* script;
    const char* failure;
    std::size_t requests;
  };
  // A request is sent at most four times. Four resets use that up and the fifth scripted reply
  // stays unused; after three resets the fourth attempt succeeds. An error status, a timeout and a
  // body cut short are not tried again. The cut body still counts as "none", because get returns
  // the status code without a body.
  const Case cases[] = {
      {R"([{"reset":true},{"reset":true},{"reset":true},{"reset":true},{"body":"{}"}])",
       "HttpIoFailure", 4},
      {R"([{"reset":true},{"reset":true},{"reset":true},{"body":"{}"}])", "none", 4},
      {R"([{"status":500,"body":"oops"}])", "none", 1},
      {R"([{"stall":3}])", "HttpTimeout", 1},
      {R"([{"body":"0123456789","cut":5}])", "none", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    ScriptedServer server(c.script);
    std::unique_ptr<HttpClient> client = newClient();
    // The shorter read timeout of 1000 ms makes the stalled row end in HttpTimeout without waiting
    // for the usual 5000 ms.
    EXPECT_EQ(failureOf(*client, server.url(), 1000), c.failure);
    EXPECT_EQ(server.requests().size(), c.requests);
  }
}

TEST(HttpClientTest, DoesNotSendAgainAfterARefusedConnection) {
  // A refused connection has its own failure kind, apart from the HttpIoFailure that repeated
  // resets end in.
  const int closed_port = test::closedPort();
  std::unique_ptr<HttpClient> client = newClient();
  EXPECT_EQ(failureOf(*client, "http://127.0.0.1:" + std::to_string(closed_port) + "/"),
            "ConnectionRefused");
}

TEST(HttpClientTest, KeepsTheCodeButNoBodyWhenTheBodyIsNotWhole) {
  // The body is lost in different ways: cut short, cut and then stalled, too large once decoded,
  // not decodable as gzip, or in an unknown charset. In each case the status line has already
  // arrived, so get returns the code with no body instead of throwing.
  const char* cases[] = {
      R"([{"status":200,"body":"{\"hwver\":\"2.1\"}","cut":4}])",
      R"([{"status":200,"body":"{\"hwver\":\"2.1\"}","cut":4,"stall_body":3}])",
      R"([{"status":200,"gzip_bomb":80}])",
      R"([{"status":200,"body_hex":"1f8b0800000000000003ffff","headers":[["Content-Encoding","gzip"]]}])",
      R"([{"status":200,"body":"{}","headers":[["Content-Type","application/json; charset=x-nonesuch"]]}])",
  };
  for (const char* script : cases) {
    SCOPED_TRACE(script);
    ScriptedServer server(script);
    HttpResponse response = newClient()->get(server.url(), kLookupHeaders, 1000);
    EXPECT_EQ(response.status_code, 200);
    // gtest evaluates the streamed message only when the check fails, which is when the optional
    // holds a value, so the dereference is valid there.
    EXPECT_FALSE(response.body_text.has_value()) << *response.body_text;
    // One request shows that a spoiled body does not lead to another attempt.
    EXPECT_EQ(server.requests().size(), 1u);
  }
}

TEST(HttpClientTest, GivesTheBodyDecodedAsText) {
  struct Case {
    const char* script;
    const char* text;
  };
  const Case cases[] = {
      {R"([{"body":"{\"a\":\"\u00e9\"}","gzip":true}])", "{\"a\":\"\xC3\xA9\"}"},
      {R"([{"body":"{\"a\":1}","gzip":"x-gzip"}])", "{\"a\":1}"},
      {R"([{"body":"{\"a\":1}","deflate":true}])", "{\"a\":1}"},
      {R"([{"body":"\u00e9","charset":"latin-1","headers":[["Content-Type","text/plain; charset=iso-8859-1"]]}])",
       "\xC3\xA9"},
      {R"([{"body":"\u00e9","charset":"latin-1"}])", "\xEF\xBF\xBD"},
      {R"([{"body":"\u00e9","charset":"utf-16","headers":[["Content-Type","text/plain; charset=UTF-16"]]}])",
       "\xC3\xA9"},
      {R"([{"status":204}])", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    ScriptedServer server(c.script);
    HttpResponse response = newClient()->get(server.url(), kLookupHeaders, kReadTimeoutMs);
    EXPECT_EQ(response.body_text.value_or("<no body>"), c.text);
  }
}

TEST(HttpClientTest, SendsNothingForAnAddressWithoutAUsableHost) {
  ScriptedServer server(R"([{"body":"{}"}])");
  const std::string port = std::to_string(server.port());
  // The addresses have an empty host, a space after the host, a quote after the port, an IPv4
  // address in brackets, no scheme, or nothing at all. Most name the running server's port, so a
  // lenient parser that still connected would show up in the count below.
  const std::string cases[] = {
      "http:///tsw/QL4271GetSNMeta?sn=0X1",
      "http://127.0.0.1 :" + port + "/tsw/",
      "http://127.0.0.1:" + port + "\"/",
      "http://[127.0.0.1]:" + port + "/",
      "127.0.0.1:" + port + "/tsw/",
      "",
  };
  for (const std::string& address : cases) {
    std::unique_ptr<HttpClient> client = newClient();
    EXPECT_EQ(failureOf(*client, address), "InvalidAddress") << address;
  }
  // Counts connections instead of requests, so even one opened without sending anything would fail
  // the test.
  EXPECT_EQ(server.connections(), 0);
}

TEST(HttpClientTest, IgnoresTheProxyVariables) {
  // Nothing listens on the proxy's port, so a client that obeyed one of these variables would fail
  // instead of reaching the server.
  const int closed_port = test::closedPort();
  const std::string proxy = "http://127.0.0.1:" + std::to_string(closed_port);
  const char* names[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "ALL_PROXY",
                         "all_proxy"};
  // Set before the client is created, so that settings read at creation would be caught as well as
  // those read for each request.
  for (const char* name : names) test::setEnv(name, proxy);
  ScriptedServer server(R"([{"body":"{}"}])");
  std::string failure = failureOf(*newClient(), server.url("/direct"));
  // Cleared before the checks, because a failed ASSERT returns at once and would leave the
  // variables set for later tests.
  for (const char* name : names) test::unsetEnv(name);
  EXPECT_EQ(failure, "none");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].line, "GET /direct HTTP/1.1");
}

TEST(HttpClientTest, VerifiesTheServerCertificateAndName) {
  struct Case {
    const char* certificate;
    const char* host;
    bool trust_test_ca;
    const char* failure;
  };
  // A certificate passes only if its chain leads to a trusted CA and it names the host in the
  // address. The "server" certificate covers both the IP address and localhost, and the failing
  // rows break one of the two conditions.
  const Case cases[] = {
      {"server", "127.0.0.1", true, "none"},
      {"server", "localhost", true, "none"},
      {"server", "127.0.0.1", false, "TlsFailure"},  // chain to an unknown CA
      {"other", "127.0.0.1", true, "TlsFailure"},    // trusted chain, another name
      {"self", "127.0.0.1", true, "TlsFailure"},     // self-signed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.certificate) + " " + c.host);
    // Skips only rows that should succeed by IP address; the rows that expect TlsFailure still run
    // under Wine.
    if (test::runningUnderWine() && std::string(c.host) == "127.0.0.1" &&
        std::string(c.failure) == "none") {
      continue;  // Wine matches no IP address of a certificate; see runningUnderWine()
    }
    ScriptedServer server(R"([{"body":"{}"}])", c.certificate);
    std::unique_ptr<HttpClient> client = newClient(c.trust_test_ca);
    EXPECT_EQ(failureOf(*client, server.httpsUrl(c.host, "/tsw/x")), c.failure);
    // The TCP connection is made even when verification fails, and a single one shows that the
    // failure is not retried.
    EXPECT_EQ(server.connections(), 1);
    // With a rejected certificate the request itself must never reach the server.
    EXPECT_EQ(server.requests().size(), std::string(c.failure) == "none" ? 1u : 0u);
  }
}

}  // namespace
}  // namespace ql
