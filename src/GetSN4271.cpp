#include "GetSN4271.h"

#include <utility>

#include "AsyncStreamReader.h"
#include "Failure.h"
#include "HttpClient.h"
#include "Text.h"
#include "Uri.h"
#include "Util.h"

namespace ql {
namespace {

constexpr std::size_t kSerialLength = 10;
// The longest wait for the next data from the service.
constexpr std::int32_t kReadTimeoutMs = 30000;
const char kBoardOpenProbe[] = "error opening the device";

// The two tests on the output lines read them as joined with kLineSeparator. Neither "0X" nor
// the board-open probe holds a "<" or a ">", so a match can neither hold a separator nor begin
// or end inside one: it never spans two lines, and the lines can be searched one by one instead
// of as a joined copy of the whole output.
constexpr std::string_view kLineSeparator = "<br>";

bool joinedContains(const LineList& lines, std::string_view text) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find(text) != std::string_view::npos) return true;
  }
  return false;
}

// The joined output from its first "0X" on, as far as the serial number can reach: enough
// characters for the cut, or all that is left. Empty when there is no "0X".
std::string joinedFromFirstSerialMark(const LineList& lines) {
  std::string out;
  std::size_t i = 0;
  for (std::size_t start; i < lines.size(); ++i) {
    if ((start = lines[i].find("0X")) != std::string_view::npos) {
      out = firstCharacters(lines[i].substr(start), kSerialLength);
      break;
    }
  }
  while (++i < lines.size() && characterCount(out) < kSerialLength) {
    out += kLineSeparator;
    out += firstCharacters(lines[i], kSerialLength);
  }
  return out;
}

SafeMap newResultRecord() {
  return SafeMap("status", Value("failed"),
                 {Value("msg"), Value("Unknown failure"), Value("sn"), Value(""), Value("hwver"),
                  Value(""), Value("fwver"), Value(""), Value("curravail"), Value("")});
}

OutcomeText failedWith(std::string msg, std::string diagnostic, bool trace) {
  return {"failed", std::move(msg), std::move(diagnostic), trace, 100};
}

}  // namespace

OutcomeText describeOutcome(const Ending& ending) {
  const std::string kUnexpectedData = "Module returned unexpected data, check log messsages";
  switch (ending.outcome) {
    case Outcome::kSuccess:
      return {"ok", "", "\nSuccessfully obtained module SN.", false, 0};
    case Outcome::kModuleCannotBeOpened:
      return {"noconnect", "Unable to connect to QL4271 module, check hardware and try again", "",
              false, ending.tool_status};
    case Outcome::kToolFailed:
      return {"noconnect", "Failed to connect to QL4271 module, check log messsages", "", false,
              ending.tool_status};
    case Outcome::kNoSerialNumber:
      return failedWith(kUnexpectedData, "\nNo serial number found in output data", false);
    case Outcome::kSerialNumberWrongLength:
      return failedWith(kUnexpectedData, "\nSerial number format is invalid", false);
    case Outcome::kExchangeFailed:
      return failedWith("Failed to contact Tamsenor server, check internet connection",
                        "\nHTTP GET exception:\n", true);
    case Outcome::kModuleNotRecognised:
      return {"noreg",
              "The module serial number " + ending.serial_number +
                  " is not recognized, contact Tamsenor for help",
              "\nHTTP status code 404", false, 100};
    case Outcome::kServiceError:
      return failedWith("Unexpected error from the Tamsenor server, contact Tamsenor for help",
                        "\nHTTP status code " + std::to_string(ending.http_code), false);
    case Outcome::kReplyUnreadable:
      return failedWith("Unexpected error in Tamsenor server data, contact Tamsenor for help",
                        "\nException parsing JSON server response: \n" + ending.reply_body + "\n",
                        true);
    case Outcome::kUnexpectedFailure:
      break;
  }
  return failedWith("Unexpected failure getting module data, contact Tamsenor for help",
                    "\nUncaught exception getting module info:", true);
}

SerialCut cutSerialNumber(const std::string& joined_output) {
  std::size_t start = joined_output.find("0X");
  if (start == std::string::npos) return {Outcome::kNoSerialNumber, ""};
  std::string_view rest = std::string_view(joined_output).substr(start);
  std::string_view serial = firstCharacters(rest, kSerialLength);
  if (characterCount(serial) < kSerialLength) return {Outcome::kSerialNumberWrongLength, ""};
  return {std::nullopt, std::string(serial)};
}

void GetSN4271::main(std::vector<std::string> words) {
  GetSN4271(Platform::Default()).getSN(std::move(words));
}

void GetSN4271::getSN(std::vector<std::string> words) {
  std::unique_ptr<SafeMap> options = Util::processArgs(words);
  SafeMap record = newResultRecord();
  console_.errLine("Getting QL4271 serial number");
  // The catch-all: everything from staging on, the finishing step of every other outcome and
  // the work of the two inner handlers.
  try {
    finish(&record, runJob(*options, &record));
  } catch (...) {
    finishUnexpected(&record, std::current_exception());
  }
}

Ending GetSN4271::runJob(const SafeMap& options, SafeMap* record) {
  std::string directory = stage();
  ToolRun run = runVendorTool(directory);
  echo(run);
  if (run.exit_status != 0) {
    bool cannot_open = joinedContains(run.out_lines, kBoardOpenProbe);
    Ending ending;
    ending.outcome = cannot_open ? Outcome::kModuleCannotBeOpened : Outcome::kToolFailed;
    ending.tool_status = run.exit_status;
    return ending;
  }
  SerialCut cut = cutSerialNumber(joinedFromFirstSerialMark(run.out_lines));
  if (cut.failure) {
    Ending ending;
    ending.outcome = *cut.failure;
    return ending;
  }
  record->put(std::string("sn"), Value(cut.serial_number));
  return lookUp(options, record, cut.serial_number);
}

std::string GetSN4271::stage() { return Util::stageExecutables(); }

ToolRun GetSN4271::runVendorTool(const std::string& directory) {
  std::string tool = directory + platform_.pathSeparator() + Util::exeList().front();
  std::unique_ptr<ChildProcess> child;
  Status started = platform_.startProcess({tool, "-s"}, directory, &child);
  raiseIfFailed(started);

  ToolRun run;
  AsyncStreamReader out_reader(platform_, child->standardOutput(), "", &run.out_lines);
  out_reader.start();
  AsyncStreamReader err_reader(platform_, child->standardError(), "ERR", &run.err_lines);
  try {
    err_reader.start();
  } catch (...) {
    // The output reader's destructor waits for the tool's end; a tool that waits for its
    // input would otherwise never get there.
    (void)child->closeStandardInput();
    throw;
  }
  // From here a failure must not leave while a reader still writes into `run`; the readers'
  // destructors join them first.
  Status closed = child->closeStandardInput();
  raiseIfFailed(closed);
  Status waited = child->wait(&run.exit_status);
  raiseIfFailed(waited);
  out_reader.join();
  err_reader.join();
  return run;
}

void GetSN4271::echo(const ToolRun& run) {
  // Written piece by piece: a copy of the joined output would double the run's memory.
  if (!run.err_lines.empty()) console_.errJoinedLine(run.err_lines);
  if (!run.out_lines.empty()) console_.errJoinedLine(run.out_lines);
}

Ending GetSN4271::lookUp(const SafeMap& options, SafeMap* record,
                         const std::string& serial_number) {
  Util::initHttpClientSSL();
  HttpResponse reply;
  // The HTTP handler: from the base address to the end of the exchange, nothing more.
  try {
    std::string address = Util::getServerBaseURL(options) + "QL4271GetSNMeta" + "?sn=" +
                          Uri::encodeQueryValue(serial_number);
    reply = HttpClient::defaultClient()->get(
        address, {{"Content-Type", "text/plain"}, {"Accept", "*/*"}}, kReadTimeoutMs);
  } catch (...) {
    Ending ending;
    ending.outcome = Outcome::kExchangeFailed;
    ending.failure = std::current_exception();
    return ending;
  }
  Ending ending;
  if (reply.status_code != 200) {
    ending.outcome =
        reply.status_code == 404 ? Outcome::kModuleNotRecognised : Outcome::kServiceError;
    ending.serial_number = serial_number;
    ending.http_code = reply.status_code;
    return ending;
  }
  std::optional<std::string_view> body;
  if (reply.body_text) body = *reply.body_text;
  std::unique_ptr<SafeMap> server_record;
  // The JSON handler: the parsing alone.
  try {
    server_record = SafeMap::fromJson(body);
  } catch (...) {
    ending.outcome = Outcome::kReplyUnreadable;
    ending.reply_body = body ? std::string(*body) : "null";
    ending.failure = std::current_exception();
    return ending;
  }
  // A reply of JSON null leaves nothing to merge: putAll fails, and the catch-all takes it.
  record->putAll(server_record.get());
  ending.outcome = Outcome::kSuccess;
  return ending;
}

void GetSN4271::finish(SafeMap* record, const Ending& ending) {
  OutcomeText text = describeOutcome(ending);
  record->put(std::string("status"), Value(text.status));
  record->put(std::string("msg"), Value(text.msg));
  if (!text.diagnostic.empty()) console_.errLine(text.diagnostic);
  if (text.trace) console_.errLine(failureTrace(ending.failure));
  console_.outLine(record->toJson());
  platform_.exitProcess(text.exit_status);
}

void GetSN4271::finishUnexpected(SafeMap* record, const std::exception_ptr& failure) {
  Ending ending;
  ending.failure = failure;
  OutcomeText text = describeOutcome(ending);
  record->put(std::string("status"), Value(text.status));
  record->put(std::string("msg"), Value(text.msg));
  console_.errLine(text.diagnostic);
  console_.errLine(failureTrace(failure));
  // The one guarded write: without a result line the process still ends with the status.
  std::optional<std::string> line;
  try {
    line = record->toJson();
  } catch (...) {
  }
  if (line) console_.outLine(*line);
  platform_.exitProcess(text.exit_status);
}

void GetSN4271::endEscaped(Platform& platform, const std::exception_ptr& failure) {
  Console console(platform);
  std::string what = "unknown failure";
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    what = failureKind(e) + ": " + e.what();
  } catch (...) {
  }
  console.errLine("Failure escaped the job on thread \"main\": " + what);
  console.errLine(failureTrace(failure));
  platform.exitProcess(1);
}

}  // namespace ql
