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

// The place in the source that raises a failure, taken at the call site through default
// arguments as std::source_location::current() would be. The builtins serve both GCC and the
// clang of the fuzz build, whose standard library lacks std::source_location.
class SourcePlace {
 public:
  static constexpr SourcePlace current(const char* file = __builtin_FILE(),
                                       unsigned line = __builtin_LINE(),
                                       const char* function = __builtin_FUNCTION()) {
    return SourcePlace(file, line, function);
  }

  constexpr const char* file_name() const { return file_; }
  constexpr unsigned line() const { return line_; }
  constexpr const char* function_name() const { return function_; }

 private:
  constexpr SourcePlace(const char* file, unsigned line, const char* function)
      : file_(file), line_(line), function_(function) {}

  const char* file_;
  unsigned line_;
  const char* function_;
};

class Failure : public std::runtime_error {
 public:
  // `where` records the place that raises the failure, for the trace.
  Failure(std::string kind, const std::string& message,
          SourcePlace where = SourcePlace::current())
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
