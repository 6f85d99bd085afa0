// The exception type that the tool's own code raises, and the failure trace that the job writes
// for unexpected failures. A failure has a kind (a short type name shown in the trace) and a
// message; a failure raised while handling another carries it as its cause through
// std::throw_with_nested, and the trace follows that chain.
//
// Threads: stateless; any thread.
#ifndef QL4271_FAILURE_H_
#define QL4271_FAILURE_H_

#include <exception>
#include <source_location>
#include <stdexcept>
#include <string>

namespace ql {

class Failure : public std::runtime_error {
 public:
  // `where` records the place that raises the failure, for the trace.
  Failure(std::string kind, const std::string& message,
          std::source_location where = std::source_location::current())
      : std::runtime_error(message), kind_(std::move(kind)), where_(where) {}

  const std::string& kind() const { return kind_; }
  const std::source_location& where() const { return where_; }

 private:
  std::string kind_;
  std::source_location where_;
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
