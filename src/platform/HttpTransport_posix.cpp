// The HTTP backend on libcurl with OpenSSL. One easy handle per transport carries the cookie
// engine and the connection cache for the transport's whole life.
#include <curl/curl.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/HttpTransport.h"

namespace ql {
namespace {

using Clock = std::chrono::steady_clock;

// curl's own texts are short; the context goes first.
HttpStatus curlError(HttpStatus::Kind kind, const std::string& context, CURLcode code,
                     const char* detail) {
  std::string message = context + ": " + curl_easy_strerror(code);
  if (detail != nullptr && detail[0] != '\0') message += " (" + std::string(detail) + ")";
  return HttpStatus::error(kind, message);
}

bool isTlsError(CURLcode code) {
  switch (code) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED:
      return true;
    default:
      return false;
  }
}

bool isConnectionIoError(CURLcode code) {
  switch (code) {
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_READ_ERROR:
      return true;
    default:
      return false;
  }
}

// The state of one exchange, shared with the callbacks. No callback lets an exception out:
// each catches everything and tells curl to stop.
struct Exchange {
  HttpReply* reply = nullptr;
  std::chrono::milliseconds read_timeout{0};
  Clock::time_point last_activity = Clock::now();
  bool headers_done = false;
  bool read_timed_out = false;
  bool out_of_memory = false;
};

int onPrerequest(void* data, char*, char*, int, int) {
  // The connection is up (TLS included): the wait for data starts now.
  static_cast<Exchange*>(data)->last_activity = Clock::now();
  return CURL_PREREQFUNC_OK;
}

std::string trimmed(const std::string& text) {
  const char* space = " \t\r\n";
  std::size_t begin = text.find_first_not_of(space);
  if (begin == std::string::npos) return "";
  return text.substr(begin, text.find_last_not_of(space) - begin + 1);
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  exchange->last_activity = Clock::now();
  try {
    std::string line(data, size * count);
    if (line.rfind("HTTP/", 0) == 0) {
      // A new status line: an interim 1xx reply before it leaves nothing behind.
      exchange->reply->headers.clear();
      std::istringstream words(line);
      std::string version;
      words >> version >> exchange->reply->status_code;
      return size * count;
    }
    if (exchange->headers_done) return size * count;  // trailers of a chunked body
    std::string text = trimmed(line);
    if (text.empty()) {
      if (exchange->reply->status_code >= 200) exchange->headers_done = true;
      return size * count;
    }
    std::size_t colon = text.find(':');
    if (colon == std::string::npos) return size * count;
    exchange->reply->headers.push_back(
        {trimmed(text.substr(0, colon)), trimmed(text.substr(colon + 1))});
    return size * count;
  } catch (...) {
    exchange->out_of_memory = true;
    return 0;
  }
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  exchange->last_activity = Clock::now();
  try {
    exchange->reply->body.append(data, size * count);
    return size * count;
  } catch (...) {
    exchange->out_of_memory = true;
    return 0;
  }
}

// Called about once a second while the transfer waits, and whenever data moves; that is as
// fine as the read time-out needs to be.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* exchange = static_cast<Exchange*>(user);
  if (Clock::now() - exchange->last_activity > exchange->read_timeout) {
    exchange->read_timed_out = true;
    return 1;
  }
  return 0;
}

std::once_flag global_init_once;
CURLcode global_init_result = CURLE_OK;

void initialiseCurl() {
  std::call_once(global_init_once, [] {
    // The TLS library would otherwise write the session keys of every connection to the file
    // that this variable names.
    unsetenv("SSLKEYLOGFILE");
    global_init_result = curl_global_init(CURL_GLOBAL_DEFAULT);
  });
}

HttpStatus readPemFile(const std::string& path, const std::string& what, std::string* pem) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  if (!in.good() && !in.eof()) {
    return HttpStatus::error(HttpStatus::Kind::kSetup, "Cannot read " + what + " " + path);
  }
  *pem = content.str();
  if (pem->find("-----BEGIN CERTIFICATE-----") == std::string::npos) {
    return HttpStatus::error(HttpStatus::Kind::kSetup,
                             "No certificate found in " + what + " " + path);
  }
  return HttpStatus::ok();
}

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

class CurlTransport final : public HttpTransport {
 public:
  explicit CurlTransport(EasyHandle easy) : easy_(std::move(easy)) {}

  HttpStatus exchange(const HttpRequest& request, HttpReply* reply) override {
    std::lock_guard<std::mutex> hold(mutex_);
    try {
      return perform(request, reply);
    } catch (...) {
      return HttpStatus::error(HttpStatus::Kind::kOther, "HTTP exchange failed: out of memory");
    }
  }

 private:
  HttpStatus perform(const HttpRequest& request, HttpReply* reply);
  HttpStatus configure(const HttpRequest& request, curl_slist* headers, Exchange* exchange);

  std::mutex mutex_;
  EasyHandle easy_;
};

std::string urlText(const HttpUrl& url) {
  std::string host = url.host.find(':') == std::string::npos ? url.host : "[" + url.host + "]";
  return url.scheme + "://" + host + ":" + std::to_string(url.port) + url.target;
}

HttpStatus CurlTransport::configure(const HttpRequest& request, curl_slist* headers,
                                    Exchange* exchange) {
  CURL* easy = easy_.get();
  std::string url = urlText(request.url);
  CURLcode code = CURLE_OK;
  auto set = [&code](CURLcode result) {
    if (code == CURLE_OK) code = result;
  };
  set(curl_easy_setopt(easy, CURLOPT_URL, url.c_str()));
  set(curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https"));
  set(curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L));
  set(curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST,
                       request.method == "GET" ? nullptr : request.method.c_str()));
  set(curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)));
  set(curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers));
  set(curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L));
  set(curl_easy_setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L));
  set(curl_easy_setopt(easy, CURLOPT_HTTP_TRANSFER_DECODING, 1L));
  // Straight to the host: an empty proxy also stops curl from reading the proxy variables.
  set(curl_easy_setopt(easy, CURLOPT_PROXY, ""));
  set(curl_easy_setopt(easy, CURLOPT_NOPROXY, "*"));
  set(curl_easy_setopt(easy, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED)));
  set(curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L));
  set(curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L));
  set(curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout_ms)));
  set(curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L));
  set(curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader));
  set(curl_easy_setopt(easy, CURLOPT_HEADERDATA, exchange));
  set(curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody));
  set(curl_easy_setopt(easy, CURLOPT_WRITEDATA, exchange));
  set(curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, onPrerequest));
  set(curl_easy_setopt(easy, CURLOPT_PREREQDATA, exchange));
  set(curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, onProgress));
  set(curl_easy_setopt(easy, CURLOPT_XFERINFODATA, exchange));
  set(curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L));
  if (code != CURLE_OK) {
    return curlError(HttpStatus::Kind::kOther, "Cannot set up the HTTP request", code, nullptr);
  }
  return HttpStatus::ok();
}

HttpStatus CurlTransport::perform(const HttpRequest& request, HttpReply* reply) {
  *reply = HttpReply();
  Exchange exchange;
  exchange.reply = reply;
  exchange.read_timeout = std::chrono::milliseconds(request.read_timeout_ms);

  HeaderList list;
  auto append = [&list](const std::string& line) {
    // The head of the list stays the same once there is one; on failure the list is intact.
    curl_slist* head = curl_slist_append(list.get(), line.c_str());
    if (head == nullptr) return false;
    static_cast<void>(list.release());
    list.reset(head);
    return true;
  };
  bool has_accept = false;
  for (const HttpHeader& header : request.headers) {
    if (curl_strequal(header.name.c_str(), "Accept")) has_accept = true;
    // "Name;" is curl's way of sending a header whose value is empty.
    std::string line = header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
    if (!append(line)) return HttpStatus::error(HttpStatus::Kind::kOther, "Out of memory");
  }
  // curl adds "Accept: */*" of its own unless told not to.
  if (!has_accept && !append("Accept:")) {
    return HttpStatus::error(HttpStatus::Kind::kOther, "Out of memory");
  }

  HttpStatus configured = configure(request, list.get(), &exchange);
  if (!configured.isOk()) return configured;

  char detail[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(easy_.get(), CURLOPT_ERRORBUFFER, detail);
  CURLcode code = curl_easy_perform(easy_.get());
  curl_easy_setopt(easy_.get(), CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(easy_.get(), CURLOPT_HTTPHEADER, nullptr);

  const std::string context = "HTTP " + request.method + " " + urlText(request.url);
  if (code == CURLE_OK) return HttpStatus::ok();
  if (exchange.out_of_memory) {
    return HttpStatus::error(HttpStatus::Kind::kOther, context + ": out of memory");
  }
  bool timed_out = exchange.read_timed_out || code == CURLE_OPERATION_TIMEDOUT;
  if (exchange.headers_done) {
    // The status line and headers are in: the reply stands, its body is cut short.
    if (timed_out) {
      reply->body_status = HttpStatus::error(
          HttpStatus::Kind::kTimeout, context + ": read timed out while the body arrived");
    } else {
      reply->body_status = curlError(HttpStatus::Kind::kIoInBody,
                                     context + ": the body broke off", code, detail);
    }
    return HttpStatus::ok();
  }
  if (exchange.read_timed_out) {
    return HttpStatus::error(HttpStatus::Kind::kTimeout, context + ": read timed out");
  }
  if (code == CURLE_OPERATION_TIMEDOUT) {
    return curlError(HttpStatus::Kind::kTimeout, context, code, detail);
  }
  if (code == CURLE_COULDNT_RESOLVE_HOST) {
    return curlError(HttpStatus::Kind::kNameNotResolved, context, code, detail);
  }
  if (code == CURLE_COULDNT_CONNECT) {
    return curlError(HttpStatus::Kind::kRefused, context, code, detail);
  }
  if (isTlsError(code)) return curlError(HttpStatus::Kind::kTls, context, code, detail);
  if (isConnectionIoError(code)) {
    return curlError(HttpStatus::Kind::kIoBeforeStatus, context, code, detail);
  }
  return curlError(HttpStatus::Kind::kOther, context, code, detail);
}

// The system's trusted roots, loaded now so that a missing or empty bundle fails the set-up
// rather than the first handshake.
HttpStatus loadTrustedRoots(CURL* easy, const HttpTransportOptions& options, std::string* pem) {
  char* bundle = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_CAINFO, &bundle) != CURLE_OK || bundle == nullptr) {
    return HttpStatus::error(HttpStatus::Kind::kSetup,
                             "The HTTP library names no bundle of trusted root certificates");
  }
  HttpStatus loaded = readPemFile(bundle, "trusted root certificate bundle", pem);
  if (!loaded.isOk() || options.extra_ca_file.empty()) return loaded;
  std::string extra;
  loaded = readPemFile(options.extra_ca_file, "CA file", &extra);
  if (!loaded.isOk()) return loaded;
  pem->append("\n").append(extra);
  return HttpStatus::ok();
}

}  // namespace

HttpStatus HttpTransport::create(const HttpTransportOptions& options,
                                 std::unique_ptr<HttpTransport>* transport) {
  try {
    initialiseCurl();
    if (global_init_result != CURLE_OK) {
      return curlError(HttpStatus::Kind::kSetup, "Cannot initialise the HTTP library",
                       global_init_result, nullptr);
    }
    EasyHandle easy(curl_easy_init());
    if (!easy) {
      return HttpStatus::error(HttpStatus::Kind::kSetup, "Cannot create an HTTP handle");
    }
    std::string pem;
    HttpStatus loaded = loadTrustedRoots(easy.get(), options, &pem);
    if (!loaded.isOk()) return loaded;
    // The roots go to curl in memory (beside its built-in system certificate folder). With
    // roots given, curl never asks the TLS library for its default paths, which environment
    // variables such as SSL_CERT_FILE could point elsewhere.
    curl_blob trusted{pem.data(), pem.size(), CURL_BLOB_COPY};
    if (curl_easy_setopt(easy.get(), CURLOPT_CAINFO_BLOB, &trusted) != CURLE_OK) {
      return HttpStatus::error(HttpStatus::Kind::kSetup, "Cannot hand the trusted roots to curl");
    }
    // An empty cookie file name turns on the in-memory cookie engine and reads nothing.
    if (curl_easy_setopt(easy.get(), CURLOPT_COOKIEFILE, "") != CURLE_OK) {
      return HttpStatus::error(HttpStatus::Kind::kSetup, "Cannot turn on the cookie engine");
    }
    *transport = std::make_unique<CurlTransport>(std::move(easy));
    return HttpStatus::ok();
  } catch (...) {
    return HttpStatus::error(HttpStatus::Kind::kSetup, "Cannot create an HTTP handle: out of memory");
  }
}

}  // namespace ql
