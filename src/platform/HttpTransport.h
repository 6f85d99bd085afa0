// The OS layer's HTTP backend: one exchange at a time, one request out and one reply (or one
// failure) back. Everything that makes a client out of it (redirects, retries, added request
// headers, content decoding, body text) is portable code in HttpClient; a backend does none of
// it, so every OS gives the same replies.
//
// Each OS has one implementation file (HttpTransport_posix.cpp on libcurl,
// HttpTransport_windows.cpp on WinHTTP); the build picks one. No OS header appears here.
//
// Threads: `HttpTransport::create` may be called from any thread. One transport performs one
// exchange at a time; calls from several threads are serialised by the transport itself.
#ifndef QL4271_PLATFORM_HTTPTRANSPORT_H_
#define QL4271_PLATFORM_HTTPTRANSPORT_H_

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ql {

// How an exchange, or the creation of a transport, failed. kOk means it did not.
class HttpStatus {
 public:
  enum class Kind {
    kOk,
    kTimeout,          // connect time-out, or no data for the read time-out
    kNameNotResolved,  // the host name does not resolve
    kRefused,          // the connection was refused (or the host cannot be reached)
    kTls,              // handshake, certificate chain or host-name check failed
    kIoBeforeStatus,   // the connection broke before the status line and headers were in
    kIoInBody,         // the connection broke while the body arrived
    kSetup,            // the transport could not be made (e.g. trusted roots not loadable)
    kOther,            // anything else the backend reports (out of memory, bad request form)
  };

  HttpStatus() = default;
  static HttpStatus ok() { return HttpStatus(); }
  static HttpStatus error(Kind kind, std::string message) {
    return HttpStatus(kind, std::move(message));
  }

  bool isOk() const { return kind_ == Kind::kOk; }
  Kind kind() const { return kind_; }
  // Context first, the backend's own text after it.
  const std::string& message() const { return message_; }

 private:
  HttpStatus(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

  Kind kind_ = Kind::kOk;
  std::string message_;
};

struct HttpHeader {
  std::string name;
  std::string value;
};

// An absolute address, already parsed and checked by the portable layer.
struct HttpUrl {
  std::string scheme;  // "http" or "https", lower case
  std::string host;    // lower-case name, IPv4 text, or IPv6 literal without brackets
  std::uint16_t port = 0;  // always set; 80 or 443 when the address names none
  std::string target;  // path and query as they stand in the request line; begins with "/"
};

struct HttpRequest {
  HttpUrl url;
  std::string method = "GET";  // no request body is ever sent
  // Sent exactly as given, in this order, and nothing else: where the backend's protocol
  // engine would add a header of its own (Host, Connection, Accept, User-Agent), the one given
  // here replaces it, and one that is not given is not added.
  std::vector<HttpHeader> headers;
  std::int32_t connect_timeout_ms = 10000;  // TCP connect and TLS handshake
  // The longest wait for the next data on the connection; not a limit on the whole exchange.
  std::int32_t read_timeout_ms = 30000;
};

struct HttpReply {
  int status_code = 0;
  std::vector<HttpHeader> headers;  // the final reply's headers in the order received
  std::string body;                 // raw bytes: no content coding removed
  // ok when the body arrived whole. Otherwise kIoInBody or kTimeout: the connection broke, or
  // went quiet for the read time-out, after the status line and headers had arrived; `body`
  // then holds what had arrived.
  HttpStatus body_status;
};

// Settings for the life of a transport.
struct HttpTransportOptions {
  // Test-only: a PEM file whose certificates are trusted as well as the system's roots. The
  // tool never sets it; nothing from the command line or the environment reaches it. WinHTTP
  // trusts only the system's store, so there `create` refuses a file with kSetup.
  std::string extra_ca_file;
};

// One client connection context. It keeps cookies in memory for its whole life (set by any
// reply, sent with every later matching request, redirected ones included), reuses connections
// where it can, verifies every TLS peer against the system's trusted roots with the standard
// host-name check, never follows redirects, never decodes content, never uses a proxy (the
// proxy variables of the environment are not consulted) and holds no credentials.
class HttpTransport {
 public:
  virtual ~HttpTransport() = default;

  // Makes a new transport. Fails with kSetup when the system's trusted roots (or the extra CA
  // file) cannot be loaded, or the backend cannot be initialised; `*transport` is then left
  // unchanged. Opens no connection.
  static HttpStatus create(const HttpTransportOptions& options,
                           std::unique_ptr<HttpTransport>* transport);

  // Performs one exchange. Returns ok with `*reply` filled for every status code, including
  // one whose body broke off (see HttpReply::body_status). Any other failure returns its kind
  // and leaves `*reply` unspecified. Never throws.
  virtual HttpStatus exchange(const HttpRequest& request, HttpReply* reply) = 0;
};

}  // namespace ql

#endif  // QL4271_PLATFORM_HTTPTRANSPORT_H_
