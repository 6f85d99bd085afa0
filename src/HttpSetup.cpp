#include "HttpSetup.h"

#include <exception>
#include <memory>

#include "Failure.h"
#include "HttpClient.h"

namespace ql {

std::mutex HttpSetup::lockHttpClientSSL;

std::string HttpSetup::builtInBaseURL() { return std::string("https://") + QL4271_SERVICE_HOST + "/"; }

std::string HttpSetup::getServerBaseURL(const SafeMap& options) {
  std::string base = builtInBaseURL();
  if (!options.containsKey("server")) return base;
  // The host of the built-in address gives way to the value and the path prefix; the value
  // goes in as it stands, so it may carry a port.
  std::string address = "https://" + options.getStr("server") + "/tsw" + "/";
  std::string result;
  std::size_t from = 0;
  for (std::size_t at; (at = address.find("https:", from)) != std::string::npos; from = at + 6) {
    result.append(address, from, at - from).append("http:");
  }
  return result.append(address, from);
}

void HttpSetup::initHttpClientSSL() {
  initHttpClientSSL(HttpTransportOptions(), HttpClient::kConnectTimeoutMs);
}

void HttpSetup::initHttpClientSSL(const HttpTransportOptions& options, int connect_timeout_ms) {
  std::lock_guard<std::mutex> hold(lockHttpClientSSL);
  try {
    std::unique_ptr<HttpTransport> transport;
    HttpStatus created = HttpTransport::create(options, &transport);
    if (!created.isOk()) throw Failure("HttpSetupFailure", created.message());
    HttpClient::installDefault(std::make_shared<HttpClient>(std::move(transport), connect_timeout_ms));
  } catch (...) {
    std::throw_with_nested(
        Failure("SetupFailure", "Failed initializing trust manager for client SSL."));
  }
}

}  // namespace ql
