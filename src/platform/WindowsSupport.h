// What the Windows files of the platform layer share: the owner of a HANDLE, the conversion of
// a Windows error code into a Status, and the wide-text conversions of the OS interfaces.
// Included only by the *_windows.cpp files, since it pulls in <windows.h>.
//
// Threads: stateless helpers; a ScopedHandle belongs to one owner.
#ifndef QL4271_PLATFORM_WINDOWSSUPPORT_H_
#define QL4271_PLATFORM_WINDOWSSUPPORT_H_

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>
#include <string_view>

#include "platform/Platform.h"

namespace ql {

// Owns one HANDLE and closes it when destroyed. Both null and INVALID_HANDLE_VALUE mean none.
class ScopedHandle {
 public:
  ScopedHandle() = default;
  explicit ScopedHandle(HANDLE handle) : handle_(handle) {}
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  ScopedHandle(ScopedHandle&& other) noexcept : handle_(other.release()) {}
  ScopedHandle& operator=(ScopedHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~ScopedHandle() { reset(); }

  bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }
  HANDLE* receive() {
    reset();
    return &handle_;
  }
  HANDLE release() {
    HANDLE handle = handle_;
    handle_ = nullptr;
    return handle;
  }
  void reset(HANDLE handle = nullptr) {
    if (valid()) CloseHandle(handle_);
    handle_ = handle;
  }
  // Closes the handle now; false when CloseHandle fails. GetLastError() then tells why.
  bool close() {
    HANDLE handle = release();
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return true;
    return CloseHandle(handle) != 0;
  }

 private:
  HANDLE handle_ = nullptr;
};

// The Status for a failed call: `context`, ": ", the system's text for `code` and the code
// itself. The kind follows the code (missing file or path, taken name, bad argument, others
// an I/O error).
Status windowsError(std::string_view context, DWORD code);

// The system's text for `code`, without the trailing line end; "error N" when there is none.
std::string windowsErrorText(DWORD code);

// UTF-8 to a wide string for the W interfaces, and back (lone surrogates kept).
std::wstring toWide(std::string_view text);
std::string fromWide(std::wstring_view text);

}  // namespace ql

#endif  // QL4271_PLATFORM_WINDOWSSUPPORT_H_
