/*
 * Turns one GET into as many single exchanges as it takes and hands back the last reply with its
 * body as text. get checks the address and then loops, one pass per address: it builds the
 * headers, lets execute do the exchange and its resends, and either follows a redirect or passes
 * the reply to finish, which undoes the content coding and then the character set. Trouble before
 * a final reply is raised as Failure, whereas an unreadable body only leaves body_text unset.
 */
#include "HttpClient.h"

#include <mutex>
#include <set>

#include "Failure.h"
#include "HttpBody.h"
#include "Uri.h"

namespace ql {
namespace {

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  }
  return true;
}

const HttpHeader* findHeader(const std::vector<HttpHeader>& headers, const std::string& name) {
  for (const HttpHeader& header : headers) {
    if (sameName(header.name, name)) return &header;
  }
  return nullptr;
}

// A colon inside the host marks an IPv6 literal, which needs brackets so that its colons are not
// taken for the port's. Host ::1 under http gives "[::1]:8080" for port 8080 and "[::1]" for port
// 80.
std::string hostHeader(const HttpUrl& url) {
  std::string host = url.host.find(':') == std::string::npos ? url.host : "[" + url.host + "]";
  bool default_port = (url.scheme == "http" && url.port == 80) ||
                      (url.scheme == "https" && url.port == 443);
  return default_port ? host : host + ":" + std::to_string(url.port);
}

// The form two addresses of one redirect chain are compared in.
std::string chainKey(const HttpUrl& url) {
  // hostHeader drops the scheme's default port, so spelling out port 80 under http makes no new
  // key. A change of scheme does, so a move from http to https is not a circle.
  return url.scheme + "://" + hostHeader(url) + url.target;
}

const char* failureKindOf(HttpStatus::Kind kind) {
  switch (kind) {
    case HttpStatus::Kind::kTimeout:
      return "HttpTimeout";
    case HttpStatus::Kind::kNameNotResolved:
      return "UnknownHost";
    case HttpStatus::Kind::kRefused:
      return "ConnectionRefused";
    case HttpStatus::Kind::kTls:
      return "TlsFailure";
    case HttpStatus::Kind::kIoBeforeStatus:
    case HttpStatus::Kind::kIoInBody:
      return "HttpIoFailure";
    default:
      return "HttpFailure";
  }
}

bool isRedirect(int code) {
  return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

HttpUrl requireHttpUrl(const Uri& uri, const std::string& shown, const char* kind) {
  std::optional<HttpUrl> url = uri.toHttpUrl();
  if (!url) throw Failure(kind, "The address names no usable HTTP host: " + shown);
  return *url;
}

std::mutex slot_mutex;
std::shared_ptr<HttpClient> slot;
std::vector<std::shared_ptr<HttpClient>> replaced;

}  // namespace

HttpClient::HttpClient(std::unique_ptr<HttpTransport> transport, std::int32_t connect_timeout_ms)
    : transport_(std::move(transport)), connect_timeout_ms_(connect_timeout_ms) {}

HttpResponse HttpClient::get(const std::string& address, const std::vector<HttpHeader>& headers,
                             std::int32_t read_timeout_ms) {
  std::string escaped = Uri::escapeBlanks(address);
  std::optional<Uri> current = Uri::parse(escaped);
  if (!current || !current->isAbsolute()) {
    throw Failure("InvalidAddress", "The address does not parse as an absolute URI: " + escaped);
  }
  HttpRequest request;
  request.url = requireHttpUrl(*current, escaped, "InvalidAddress");
  request.connect_timeout_ms = connect_timeout_ms_;
  request.read_timeout_ms = read_timeout_ms;

  std::set<std::string> visited = {chainKey(request.url)};
  for (int redirects = 0;; ++redirects) {
    // Host leads, where every backend's protocol engine puts it, so the request goes out in the
    // same order on every OS.
    request.headers = {{"Host", hostHeader(request.url)}};
    request.headers.insert(request.headers.end(), headers.begin(), headers.end());
    request.headers.push_back({"Connection", "keep-alive"});
    // The caller's own list is searched, whatever the case of the names, so a User-Agent or
    // Accept-Encoding given there takes the place of the default and is not sent twice.
    if (!findHeader(headers, "User-Agent")) request.headers.push_back({"User-Agent", kUserAgent});
    if (!findHeader(headers, "Accept-Encoding")) {
      request.headers.push_back({"Accept-Encoding", "gzip"});
    }
    HttpReply reply = execute(request);
    if (!isRedirect(reply.status_code)) return finish(std::move(reply));
    const HttpHeader* location = findHeader(reply.headers, "Location");
    if (!location) {
      // A 302 that names no target counts as the final reply; the other redirect codes are
      // failures without one.
      if (reply.status_code == 302) return finish(std::move(reply));
      throw Failure("RedirectFailure", "Redirect " + std::to_string(reply.status_code) +
                                           " without a Location header from " +
                                           chainKey(request.url));
    }
    std::optional<Uri> reference = Uri::parse(location->value);
    if (!reference) throw Failure("RedirectFailure", "Invalid redirect location: " + location->value);
    // A relative location is resolved against the address of this hop, not the first one, which is
    // why current moves along with request.url below.
    Uri next = Uri::resolve(*current, *reference);
    HttpUrl next_url = requireHttpUrl(next, next.toString(), "RedirectFailure");
    // With redirects starting at 0, the 50th redirect passes because 50 > 50 is false, and the
    // 51st is refused before its target is asked.
    if (redirects + 1 > kMaxRedirects) {
      throw Failure("RedirectFailure",
                    "Maximum redirects (" + std::to_string(kMaxRedirects) + ") exceeded");
    }
    if (!visited.insert(chainKey(next_url)).second) {
      throw Failure("RedirectFailure", "Circular redirect to " + chainKey(next_url));
    }
    current = next;
    request.url = next_url;
  }
}

HttpReply HttpClient::execute(const HttpRequest& request) {
  // Only a connection that broke before the reply began is worth another try: the server has
  // not answered, and a GET may be sent again. Time-outs, names, refusals and TLS failures
  // would only fail again.
  for (int execution = 1;; ++execution) {
    HttpReply reply;
    HttpStatus status = transport_->exchange(request, &reply);
    if (status.isOk()) return reply;
    if (status.kind() != HttpStatus::Kind::kIoBeforeStatus || execution == kMaxExecutions) {
      throw Failure(failureKindOf(status.kind()), status.message());
    }
  }
}

HttpResponse HttpClient::finish(HttpReply reply) {
  HttpResponse response;
  response.status_code = reply.status_code;
  response.headers = std::move(reply.headers);
  // The exchange succeeded but the body did not arrive whole: status and headers are still of use,
  // so they go back with body_text unset.
  if (!reply.body_status.isOk()) return response;

  std::string body = std::move(reply.body);
  if (const HttpHeader* coding = findHeader(response.headers, "Content-Encoding")) {
    std::string error;
    if (!HttpBody::removeContentCodings(coding->value, &body, &error)) return response;
    // Both headers describe the coded bytes and would be wrong for the decoded body. Erasing moves
    // the vector's elements, so coding must not be used after this, and Content-Type is looked up
    // only afterwards.
    std::erase_if(response.headers, [](const HttpHeader& header) {
      return sameName(header.name, "Content-Encoding") || sameName(header.name, "Content-Length");
    });
  }
  const HttpHeader* type = findHeader(response.headers, "Content-Type");
  response.body_text = HttpBody::decodeText(HttpBody::charsetOf(type ? type->value : ""), body);
  return response;
}

void HttpClient::installDefault(std::shared_ptr<HttpClient> client) {
  std::lock_guard<std::mutex> hold(slot_mutex);
  if (slot) replaced.push_back(std::move(slot));
  slot = std::move(client);
}

std::shared_ptr<HttpClient> HttpClient::defaultClient() {
  std::lock_guard<std::mutex> hold(slot_mutex);
  if (!slot) throw Failure("HttpFailure", "No default HTTP client has been installed");
  // The copy is made under the lock, so the caller's client lives on even if installDefault swaps
  // the slot right after.
  return slot;
}

}  // namespace ql
