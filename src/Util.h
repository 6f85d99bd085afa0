// Util: the job's helpers that stand apart from its steps: the options record built from the
// command line, and the staging of the carried files into a fresh temporary directory.
//
// Threads: the main thread, before the stream readers start; no shared state.
#ifndef QL4271_UTIL_H_
#define QL4271_UTIL_H_

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "CarriedFiles.h"
#include "Failure.h"
#include "SafeMap.h"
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

 private:
  static std::string createStagingDirectory(Platform& platform);
};

}  // namespace ql

#endif  // QL4271_UTIL_H_
