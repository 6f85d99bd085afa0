// The service's base address and the HTTPS client set-up of Util.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Failure.h"
#include "HttpClient.h"
#include "TestServer.h"
#include "Util.h"

namespace ql {
namespace {

TEST(UtilTest, BuildsTheServerBaseAddressFromTheOptions) {
  const std::string built_in = Util::builtInBaseURL();
  EXPECT_EQ(built_in, std::string("https://") + QL4271_SERVICE_HOST_FOR_TESTS + "/");
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{}, built_in},
      {{"-Server=host:8080"}, built_in},
      {{"-server=host:8080"}, "http://host:8080/tsw/"},
      {{"server=127.0.0.1"}, "http://127.0.0.1/tsw/"},
      {{"-server"}, "http:///tsw/"},
      {{"-server="}, "http:///tsw/"},
      {{"-server=https://host"}, "http://http://host/tsw/"},
      {{"-server=HTTPS://host"}, "http://HTTPS://host/tsw/"},
      {{"-server=a https:b https:c"}, "http://a http:b http:c/tsw/"},
      {{"-server=x", "-server=y"}, "http://y/tsw/"},
  };
  for (const auto& [words, expected] : cases) {
    std::unique_ptr<SafeMap> options = Util::processArgs(words);
    EXPECT_EQ(Util::getServerBaseURL(*options), expected) << (words.empty() ? "" : words[0]);
  }
}

TEST(UtilTest, InstallsANewClientOnEachSetUpWithoutConnecting) {
  Util::initHttpClientSSL();
  std::shared_ptr<HttpClient> first = HttpClient::defaultClient();
  Util::initHttpClientSSL();
  std::shared_ptr<HttpClient> second = HttpClient::defaultClient();
  // Both pointers are still held, so the second client cannot have been given the first one's
  // address by reuse.
  EXPECT_NE(first, second);
  // The replaced client still works.
  test::ScriptedServer server(R"([{"body":"{}"}])");
  EXPECT_EQ(first->get(server.url(), {}, 5000).status_code, 200);
  EXPECT_EQ(second->get(server.url(), {}, 5000).status_code, 200);
}

TEST(UtilTest, SetUpFailureCarriesItsCauseAndLeavesTheLockFree) {
  Util::initHttpClientSSL();
  std::shared_ptr<HttpClient> installed = HttpClient::defaultClient();
  HttpTransportOptions options;
  // The scratch folder is new and empty, so this file is sure to be missing.
  options.extra_ca_file = test::newScratchFolder() + "/missing.pem";
  std::string trace;
  try {
    Util::initHttpClientSSL(options, 1000);
  } catch (const Failure& failure) {
    EXPECT_STREQ(failure.what(), "Failed initializing trust manager for client SSL.");
    trace = failureTrace(std::current_exception());
  }
  // If nothing was thrown, `trace` is still empty and this check fails, so the try block needs no
  // failure line of its own.
  EXPECT_NE(trace.find("\nCaused by: "), std::string::npos) << trace;
  EXPECT_NE(trace.find("missing.pem"), std::string::npos) << trace;
  // A failed set-up must leave the earlier client in place.
  EXPECT_EQ(HttpClient::defaultClient(), installed);
  // A lock left held would block every later set-up. The assertion also makes sure that unlock
  // runs only on a mutex this thread has taken.
  ASSERT_TRUE(Util::lockHttpClientSSL.try_lock());
  Util::lockHttpClientSSL.unlock();
}

TEST(UtilTest, SetUpWaitsForTheLock) {
  std::atomic<bool> done = false;
  std::shared_ptr<HttpClient> before;
  std::thread other;
  {
    // Taken before the thread starts, so the set-up cannot slip through first.
    std::lock_guard<std::mutex> hold(Util::lockHttpClientSSL);
    other = std::thread([&done] {
      Util::initHttpClientSSL();
      done = true;
    });
    // Gives the other thread time to reach the lock; if it starts late, the check below still
    // holds.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(done);
  }
  // Joined after the block has released the lock; joining inside it would deadlock.
  other.join();
  EXPECT_TRUE(done);
  EXPECT_TRUE(HttpClient::defaultClient());
}

}  // namespace
}  // namespace ql
