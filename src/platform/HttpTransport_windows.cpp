// The HTTP backend on WinHTTP. One session per transport: WinHTTP keeps the session's cookies
// and its connection pool. Redirects, decompression, proxies and credentials are all left
// off, so the portable client sees each raw reply; the certificate chain and host-name checks
// stay as WinHTTP makes them, against the system's certificate store.
#include "platform/WindowsSupport.h"
// WindowsSupport.h brings in <windows.h>, which <winhttp.h> needs first.
#include <winhttp.h>

#include <mutex>

#include "platform/HttpTransport.h"

namespace ql {
namespace {

using Kind = HttpStatus::Kind;

// The text for a code of WinHTTP's own, whose texts are in winhttp.dll rather than in the
// system's message table, or for a system (socket) code; the code itself follows it.
std::string winHttpErrorText(DWORD code) {
  std::string text;
  if (code >= WINHTTP_ERROR_BASE && code <= WINHTTP_ERROR_LAST) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
            FORMAT_MESSAGE_IGNORE_INSERTS,
        GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (length != 0 && buffer != nullptr) {
      text = fromWide(std::wstring_view(buffer, length));
      LocalFree(buffer);
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                             text.back() == '.')) {
      text.pop_back();
    }
    if (text.empty()) text = "WinHTTP error";
  } else {
    text = windowsErrorText(code);
    if (text.rfind("error ", 0) == 0) text = "system error";
  }
  return text + " (error " + std::to_string(code) + ")";
}

// The failure kind of a WinHTTP error code. `in_body` tells an I/O failure while the body
// arrived from one before the status line and headers were in.
Kind kindOf(DWORD code, bool in_body) {
  switch (code) {
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
    case ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED:
      return Kind::kTls;
    case ERROR_WINHTTP_TIMEOUT:
    case WSAETIMEDOUT:
      return Kind::kTimeout;
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return Kind::kNameNotResolved;
    case ERROR_WINHTTP_CANNOT_CONNECT:
      return Kind::kRefused;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_WINHTTP_INVALID_URL:
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
    case ERROR_INVALID_PARAMETER:
      return Kind::kOther;
    default:
      return in_body ? Kind::kIoInBody : Kind::kIoBeforeStatus;
  }
}

HttpStatus failure(std::string_view context, DWORD code, bool in_body = false) {
  return HttpStatus::error(kindOf(code, in_body),
                           std::string(context) + ": " + winHttpErrorText(code));
}

// A WinHTTP handle (session, connection or request) and its owner.
class InternetHandle {
 public:
  InternetHandle() = default;
  explicit InternetHandle(HINTERNET handle) : handle_(handle) {}
  InternetHandle(const InternetHandle&) = delete;
  InternetHandle& operator=(const InternetHandle&) = delete;
  ~InternetHandle() {
    if (handle_ != nullptr) WinHttpCloseHandle(handle_);
  }
  HINTERNET get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  HINTERNET handle_ = nullptr;
};

bool setOption(HINTERNET handle, DWORD option, DWORD value) {
  return WinHttpSetOption(handle, option, &value, sizeof(value)) != 0;
}

// Splits WinHTTP's raw header block (status line, then one header per line) into headers.
std::vector<HttpHeader> parseHeaders(const std::wstring& raw) {
  std::vector<HttpHeader> headers;
  std::size_t start = raw.find(L"\r\n");
  while (start != std::wstring::npos) {
    start += 2;
    const std::size_t end = raw.find(L"\r\n", start);
    const std::wstring line = raw.substr(start, end == std::wstring::npos ? end : end - start);
    start = end;
    const std::size_t colon = line.find(L':');
    if (line.empty() || colon == std::wstring::npos) continue;
    std::size_t value = colon + 1;
    while (value < line.size() && (line[value] == L' ' || line[value] == L'\t')) ++value;
    headers.push_back({fromWide(line.substr(0, colon)), fromWide(line.substr(value))});
  }
  return headers;
}

const HttpHeader* findHeader(const std::vector<HttpHeader>& headers, std::string_view name) {
  for (const HttpHeader& header : headers) {
    if (header.name.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < name.size() && same; ++i) {
      same = (header.name[i] | 0x20) == (name[i] | 0x20);
    }
    if (same) return &header;
  }
  return nullptr;
}

class WinHttpTransport final : public HttpTransport {
 public:
  explicit WinHttpTransport(HINTERNET session) : session_(session) {}

  HttpStatus exchange(const HttpRequest& request, HttpReply* reply) override {
    std::lock_guard<std::mutex> lock(mutex_);
    InternetHandle connection(
        WinHttpConnect(session_.get(), toWide(request.url.host).c_str(), request.url.port, 0));
    if (!connection) return failure("Unable to prepare the connection", GetLastError());
    const bool secure = request.url.scheme == "https";
    // The target is already in its request-line form; WinHTTP must send it as it stands.
    const DWORD flags = WINHTTP_FLAG_ESCAPE_DISABLE | WINHTTP_FLAG_ESCAPE_DISABLE_QUERY |
                        (secure ? WINHTTP_FLAG_SECURE : 0);
    InternetHandle handle(WinHttpOpenRequest(
        connection.get(), toWide(request.method).c_str(), toWide(request.url.target).c_str(),
        nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
    if (!handle) return failure("Unable to prepare the request", GetLastError());
    HttpStatus status = configure(handle.get(), request);
    if (!status.isOk()) return status;

    if (!WinHttpSendRequest(handle.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA,
                            0, 0, 0)) {
      return failure("Unable to send the request", GetLastError());
    }
    if (!WinHttpReceiveResponse(handle.get(), nullptr)) {
      return failure("No reply received", GetLastError());
    }
    status = readHead(handle.get(), reply);
    if (!status.isOk()) return status;
    reply->body.clear();
    reply->body_status = readBody(handle.get(), &reply->body);
    if (reply->body_status.isOk()) reply->body_status = checkLength(*reply);
    return HttpStatus::ok();
  }

 private:
  static HttpStatus configure(HINTERNET request, const HttpRequest& settings) {
    // Resolving the name has no limit of its own; connecting, sending and each wait for data,
    // the wait for the reply's headers included, have the request's limits.
    if (!WinHttpSetTimeouts(request, 0, settings.connect_timeout_ms, settings.read_timeout_ms,
                            settings.read_timeout_ms) ||
        !setOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT,
                   static_cast<DWORD>(settings.read_timeout_ms))) {
      return failure("Unable to set the request's time-outs", GetLastError());
    }
    // The portable client follows redirects itself, within its own limits.
    if (!setOption(request, WINHTTP_OPTION_DISABLE_FEATURE, WINHTTP_DISABLE_REDIRECTS)) {
      return failure("Unable to turn off redirects", GetLastError());
    }
    // Older systems lack the policy option; the disabled feature above already holds.
    setOption(request, WINHTTP_OPTION_REDIRECT_POLICY, WINHTTP_OPTION_REDIRECT_POLICY_NEVER);
    for (const HttpHeader& header : settings.headers) {
      const std::wstring line = toWide(header.name + ": " + header.value);
      // Each header is added as given, a repeated name included. WinHTTP always sends a Host
      // and a Connection header: it adds its own only when the request names none.
      if (!WinHttpAddRequestHeaders(request, line.c_str(), static_cast<DWORD>(line.size()),
                                    WINHTTP_ADDREQ_FLAG_ADD)) {
        return failure("Unable to add the request header " + header.name, GetLastError());
      }
    }
    return HttpStatus::ok();
  }

  static HttpStatus readHead(HINTERNET request, HttpReply* reply) {
    DWORD code = 0;
    DWORD size = sizeof(code);
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &code, &size, WINHTTP_NO_HEADER_INDEX)) {
      return failure("Unable to read the reply's status code", GetLastError());
    }
    reply->status_code = static_cast<int>(code);
    size = 0;
    WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                        nullptr, &size, WINHTTP_NO_HEADER_INDEX);
    std::wstring raw(size / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<DWORD>(raw.size() * sizeof(wchar_t));
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                             raw.data(), &size, WINHTTP_NO_HEADER_INDEX)) {
      return failure("Unable to read the reply's headers", GetLastError());
    }
    raw.resize(size / sizeof(wchar_t));
    reply->headers = parseHeaders(raw);
    return HttpStatus::ok();
  }

  static HttpStatus readBody(HINTERNET request, std::string* body) {
    char buffer[16384];
    for (;;) {
      DWORD got = 0;
      if (!WinHttpReadData(request, buffer, sizeof(buffer), &got)) {
        return failure("The reply's body broke off", GetLastError(), true);
      }
      if (got == 0) return HttpStatus::ok();
      body->append(buffer, got);
    }
  }

  // A connection that closes before the announced length has arrived can end the body
  // without an error from WinHTTP; a short body must not pass as a whole one.
  static HttpStatus checkLength(const HttpReply& reply) {
    // Replies 1xx, 204 and 304 never carry a body, whatever length they announce.
    const int code = reply.status_code;
    if ((code >= 100 && code < 200) || code == 204 || code == 304) return HttpStatus::ok();
    const HttpHeader* length = findHeader(reply.headers, "Content-Length");
    if (length == nullptr || findHeader(reply.headers, "Transfer-Encoding") != nullptr) {
      return HttpStatus::ok();
    }
    const std::string& text = length->value;
    std::uint64_t expected = 0;
    for (char c : text) {
      if (c < '0' || c > '9' || expected > (UINT64_MAX - 9) / 10) return HttpStatus::ok();
      expected = expected * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (text.empty() || reply.body.size() >= expected) return HttpStatus::ok();
    return HttpStatus::error(Kind::kIoInBody,
                             "The reply's body broke off: " + std::to_string(reply.body.size()) +
                                 " of " + text + " bytes arrived");
  }

  std::mutex mutex_;
  InternetHandle session_;
};

}  // namespace

HttpStatus HttpTransport::create(const HttpTransportOptions& options,
                                 std::unique_ptr<HttpTransport>* transport) {
  // WinHTTP trusts only the system's certificate store, and the checks are never turned off
  // to trust a file instead; a test CA belongs in the store of the test's own system.
  if (!options.extra_ca_file.empty()) {
    return HttpStatus::error(Kind::kSetup,
                             "Unable to trust " + options.extra_ca_file +
                                 ": WinHTTP trusts only the system's certificate store");
  }
  // No agent, so WinHTTP adds no User-Agent header of its own. No proxy, and the system's
  // proxy settings are not consulted.
  HINTERNET session = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                  WINHTTP_NO_PROXY_BYPASS, 0);
  if (session == nullptr) {
    const DWORD code = GetLastError();
    return HttpStatus::error(Kind::kSetup,
                             "Unable to open a WinHTTP session: " + winHttpErrorText(code));
  }
  *transport = std::make_unique<WinHttpTransport>(session);
  return HttpStatus::ok();
}

}  // namespace ql
