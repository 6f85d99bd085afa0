// The exception type that the tool's own code raises, and the failure trace that the job writes
// for unexpected failures. A failure has a kind (a short type name shown in the trace) and a
// message; a failure raised while handling another carries it as its cause through
// std::throw_with_nested, and the trace follows that chain.
//
// Threads: stateless; any thread.
#ifndef QL4271_FAILURE_H_
#define QL4271_FAILURE_H_

#include <exception>
#include <stdexcept>
#include <string>

namespace ql {

// A place in the source. Used as a defaulted argument it names the caller's place; the
// builtins stand in for std::source_location, which not every compiler of ours provides.
struct SourcePlace {
  SourcePlace(const char* file_name = __builtin_FILE(), int line_number = __builtin_LINE(),
              const char* function_name = __builtin_FUNCTION())
      : file(file_name), line(line_number), function(function_name) {}

  const char* file;
  int line;
  const char* function;
};

class Failure : public std::runtime_error {
 public:
  // `where` records the place that raises the failure, for the trace.
  Failure(std::string kind, const std::string& message, SourcePlace where = SourcePlace())
      : std::runtime_error(message), kind_(std::move(kind)), where_(where) {}

  const std::string& kind() const { return kind_; }
  const SourcePlace& where() const { return where_; }

 private:
  std::string kind_;
  SourcePlace where_;
};

// The trace of `failure`: its kind and message on the first line, then "\tat " and the place
// that raised it (file name, line and function, for the tool's own failures), then the same
// for each failure in its chain of causes, each behind "Caused by: ". Lines are separated by
// "\n" with none at the end.
std::string failureTrace(const std::exception_ptr& failure);

// The kind shown for `e`: Failure::kind() for the tool's own failures, a readable name for the
// standard library's exceptions.
std::string failureKind(const std::exception& e);

}  // namespace ql

#endif  // QL4271_FAILURE_H_
