// HttpSetup: the HTTPS client set-up and the service's base address.
//
// Threads: initHttpClientSSL may be called from any thread; calls run one after the other
// under lockHttpClientSSL. getServerBaseURL is stateless.
#ifndef QL4271_HTTPSETUP_H_
#define QL4271_HTTPSETUP_H_

#include <mutex>
#include <string>

#include "SafeMap.h"
#include "platform/HttpTransport.h"

namespace ql {

class HttpSetup {
 public:
  // The built-in base address: "https://" + the service host + "/".
  static std::string builtInBaseURL();

  // The base address for the options record: the built-in one, or with a "server" option
  // "http://" + its value + "/tsw/", every "https:" in it becoming "http:". The value is taken
  // as it stands; never fails for a record of text values.
  static std::string getServerBaseURL(const SafeMap& options);

  // Builds a new HTTP client that trusts the system's roots and installs it as the default
  // client, replacing (not closing) an earlier one. Opens no connection. On any failure raises
  // "Failed initializing trust manager for client SSL." with the failure as its cause, and
  // leaves the installed client as it was.
  static void initHttpClientSSL();
  // The same with transport options and a connect time-out of a test's own.
  static void initHttpClientSSL(const HttpTransportOptions& options, int connect_timeout_ms);

  static std::mutex lockHttpClientSSL;
};

}  // namespace ql

#endif  // QL4271_HTTPSETUP_H_
