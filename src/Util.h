// Util: the job's helpers that stand apart from its steps: the options record built from the
// command line, the staging of the carried files into a fresh temporary directory, the
// service's base address and the HTTPS client set-up.
//
// Threads: the main thread, before the stream readers start; no shared state. The one
// exception is initHttpClientSSL, which any thread may call: calls run one after the other
// under lockHttpClientSSL.
#ifndef QL4271_UTIL_H_
#define QL4271_UTIL_H_

#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "CarriedFiles.h"
#include "Failure.h"
#include "SafeMap.h"
#include "platform/HttpTransport.h"
#include "platform/Platform.h"

namespace ql {

// Raises a Failure with the kind and message of `status` unless it is ok.
void raiseIfFailed(const Status& status, SourcePlace where = SourcePlace());

class Util {
 public:
  // The carried files that staging writes, in this order.
  static const std::vector<std::string>& exeList();
  // Where Util's resources live; a relative resource name is looked up below it.
  static constexpr std::string_view kResourceNamespace = "com/tamsenorworks/ql4271/update4271/";

  // The options record: one entry per word ("-name=value", "name", ...), the last word with a
  // key deciding its value. Accepts every word; never fails and writes nothing.
  static std::unique_ptr<SafeMap> processArgs(const std::vector<std::string>& words);

  // Creates a new directory "ql_<random>" in the temporary folder, writes each carried file of
  // exeList() into it whole and returns its path. On a failure raises a Failure; whatever was
  // created so far stays on disk, as every staging directory does.
  static std::string stageExecutables();
  static std::string stageExecutables(Platform& platform, std::span<const CarriedFile> files);

  // The bytes of the carried file `relative_name` below kResourceNamespace, or nothing.
  static std::optional<std::string_view> findResource(std::span<const CarriedFile> files,
                                                      std::string_view relative_name);

  // The built-in base address of the service: "https://" + its host + "/".
  static std::string builtInBaseURL();

  // The base address for the options record: the built-in one, or with a "server" option
  // "http://" + its value + "/tsw/", every "https:" in it becoming "http:". The value goes in
  // as it stands (it may carry a port, or break the address). Never fails.
  static std::string getServerBaseURL(const SafeMap& options);

  // Builds a new HTTP client that trusts the system's roots and installs it as the default
  // client, replacing (not closing) an earlier one. Opens no connection. On any failure raises
  // "Failed initializing trust manager for client SSL." with that failure as its cause; the
  // installed client stays as it was and the lock is free again.
  static void initHttpClientSSL();
  // The same with transport options and a connect time-out of a test's own.
  static void initHttpClientSSL(const HttpTransportOptions& options,
                                std::int32_t connect_timeout_ms);

  static std::mutex lockHttpClientSSL;

 private:
  static std::string createStagingDirectory(Platform& platform);
};

}  // namespace ql

#endif  // QL4271_UTIL_H_
