#include "Failure.h"

#include <new>
#include <system_error>
#include <typeinfo>

namespace ql {
namespace {

// The file's own name only: the build machine's folders say nothing to the reader.
std::string placeOf(const SourcePlace& where) {
  std::string file = where.file;
  std::size_t slash = file.find_last_of("/\\");
  if (slash != std::string::npos) file.erase(0, slash + 1);
  return file + ":" + std::to_string(where.line) + " (" + where.function + ")";
}

void appendChain(const std::exception& e, std::string* out) {
  *out += failureKind(e);
  *out += ": ";
  *out += e.what();
  if (const auto* own = dynamic_cast<const Failure*>(&e)) {
    *out += "\n\tat ";
    *out += placeOf(own->where());
  }
  try {
    std::rethrow_if_nested(e);
  } catch (const std::exception& cause) {
    *out += "\nCaused by: ";
    appendChain(cause, out);
  } catch (...) {
    *out += "\nCaused by: unknown failure";
  }
}

}  // namespace

std::string failureKind(const std::exception& e) {
  if (const auto* own = dynamic_cast<const Failure*>(&e)) return own->kind();
  // The common library failures get plain names; the rest show their type name, which is
  // compiler-specific but still tells a developer where to look.
  if (dynamic_cast<const std::bad_alloc*>(&e)) return "OutOfMemory";
  if (dynamic_cast<const std::out_of_range*>(&e)) return "IndexOutOfRange";
  if (dynamic_cast<const std::system_error*>(&e)) return "SystemError";
  if (dynamic_cast<const std::invalid_argument*>(&e)) return "InvalidArgument";
  return typeid(e).name();
}

std::string failureTrace(const std::exception_ptr& failure) {
  std::string out;
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    appendChain(e, &out);
  } catch (...) {
    out = "unknown failure";
  }
  return out;
}

}  // namespace ql
