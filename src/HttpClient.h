// HttpClient: the HTTP client that the lookup uses, made of one backend exchange (HttpTransport)
// and the portable rules around it: the request headers the client adds, redirects, resends
// after a connection that broke before the reply, content decoding and the body as text. Also
// the process-wide default client slot.
//
// Threads: one client performs one request at a time (its transport serialises them); the
// default slot may be used from any thread.
//
// Failures are raised as ql::Failure (Failure.h).
#ifndef QL4271_HTTPCLIENT_H_
#define QL4271_HTTPCLIENT_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/HttpTransport.h"

namespace ql {

struct HttpResponse {
  int status_code = 0;
  // The final reply's headers; "Content-Encoding" and "Content-Length" are gone once the
  // body has been decoded.
  std::vector<HttpHeader> headers;
  // The body as UTF-8 text: "" for a reply without one, nothing when it was cut short, could
  // not be decoded, or is in a character set that is not supported.
  std::optional<std::string> body_text;
};

class HttpClient {
 public:
  static constexpr int kMaxRedirects = 50;
  static constexpr int kMaxExecutions = 4;
  static constexpr std::int32_t kConnectTimeoutMs = 10000;
  static constexpr const char* kUserAgent = "getsn4271/0.1";

  // `connect_timeout_ms` is shorter only in tests.
  explicit HttpClient(std::unique_ptr<HttpTransport> transport,
                      std::int32_t connect_timeout_ms = kConnectTimeoutMs);

  // Sends a GET for `address` with `headers` in this order and waits for the final reply.
  // Spaces and tabs in the address are escaped first. Returns the reply for every status
  // code. Raises a failure, having sent nothing, when the address does not parse or names no
  // host; and a failure when the exchange fails (time-out, name, refusal, TLS, a connection
  // broken before the reply on every one of kMaxExecutions tries, a redirect without a
  // usable Location, more than kMaxRedirects redirects, or one back to an address already
  // visited).
  HttpResponse get(const std::string& address, const std::vector<HttpHeader>& headers,
                   std::int32_t read_timeout_ms);

  // Puts `client` into the process-wide slot. The client it replaces is kept, unused, until
  // the process ends.
  static void installDefault(std::shared_ptr<HttpClient> client);
  // The installed client; raises a failure when none has been installed.
  static std::shared_ptr<HttpClient> defaultClient();

 private:
  HttpReply execute(const HttpRequest& request);
  HttpResponse finish(HttpReply reply);

  std::unique_ptr<HttpTransport> transport_;
  std::int32_t connect_timeout_ms_;
};

}  // namespace ql

#endif  // QL4271_HTTPCLIENT_H_
