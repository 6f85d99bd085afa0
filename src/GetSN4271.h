// GetSN4271: the job. One run reads the options, stages the carried vendor tool, runs it to
// read the module's serial number, looks the module up at the Tamsenor service and ends the
// process with one JSON result line on standard output and the outcome's exit status.
//
// Every way a run ends is one Outcome; describeOutcome() is the one place that gives an
// outcome its status, message, diagnostic, trace and exit status.
//
// Threads: the main thread only; the job starts the two stream readers itself.
#ifndef QL4271_GETSN4271_H_
#define QL4271_GETSN4271_H_

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "Console.h"
#include "SafeMap.h"
#include "platform/Platform.h"

namespace ql {

enum class Outcome {
  kSuccess = 1,
  kModuleCannotBeOpened = 2,
  kToolFailed = 3,
  kNoSerialNumber = 4,
  kSerialNumberWrongLength = 5,
  kExchangeFailed = 6,
  kModuleNotRecognised = 7,
  kServiceError = 8,
  kReplyUnreadable = 9,
  kUnexpectedFailure = 10,
};

// How a run ended, with what the outcome's texts need.
struct Ending {
  Outcome outcome = Outcome::kUnexpectedFailure;
  std::int32_t tool_status = 0;    // kModuleCannotBeOpened, kToolFailed
  std::string serial_number;       // kModuleNotRecognised
  int http_code = 0;               // kServiceError
  std::string reply_body;          // kReplyUnreadable
  std::exception_ptr failure;      // kExchangeFailed, kReplyUnreadable, kUnexpectedFailure
};

// What the finishing step writes for an ending. An empty diagnostic writes no line.
struct OutcomeText {
  std::string status;
  std::string msg;
  std::string diagnostic;
  bool trace = false;
  int exit_status = 0;
};

OutcomeText describeOutcome(const Ending& ending);

// The serial number cut from the joined output lines: the first "0X" and the nine characters
// after it. Outcome kNoSerialNumber or kSerialNumberWrongLength when there is no such text.
struct SerialCut {
  std::optional<Outcome> failure;
  std::string serial_number;
};
SerialCut cutSerialNumber(const std::string& joined_output);

// The vendor tool's output, collected by the two readers.
struct ToolRun {
  std::int32_t exit_status = 0;
  std::vector<std::string> out_lines;
  std::vector<std::string> err_lines;
};

class GetSN4271 {
 public:
  explicit GetSN4271(Platform& platform) : platform_(platform), console_(platform) {}

  // The process entry's job: runs getSN() with `words` (the command-line words without the
  // program's name). Returns only by a failure that escapes the job.
  static void main(std::vector<std::string> words);

  // Runs the whole job and ends the process; it never returns, but a failure in the first
  // three steps leaves it.
  void getSN(std::vector<std::string> words);

  // Writes the report of a failure that escaped the job to standard error and ends the
  // process with status 1.
  static void endEscaped(Platform& platform, const std::exception_ptr& failure);

 private:
  // Steps 4 to 14; returns how the run ends. Failures outside the two inner handlers leave it.
  Ending runJob(const SafeMap& options, SafeMap* record);
  std::string stage();                                   // step 4
  ToolRun runVendorTool(const std::string& directory);   // step 5
  void echo(const ToolRun& run);                         // step 6
  // Steps 10 to 14: the lookup at the service for `serial_number`. Its ending is kSuccess
  // (after the reply is merged into `record`), kModuleNotRecognised or kServiceError by the
  // reply code, kExchangeFailed for any failure of the request itself and kReplyUnreadable
  // for a failure of fromJson; every other failure leaves it for the catch-all.
  Ending lookUp(const SafeMap& options, SafeMap* record, const std::string& serial_number);

  // The finishing step: writes the outcome and ends the process.
  void finish(SafeMap* record, const Ending& ending);
  void finishUnexpected(SafeMap* record, const std::exception_ptr& failure);

  Platform& platform_;
  Console console_;
};

}  // namespace ql

#endif  // QL4271_GETSN4271_H_
