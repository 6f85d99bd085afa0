/*
 * Turns Windows error codes into Status values and converts text between UTF-8 and UTF-16. For a
 * failed call, windowsError picks the kind, then takes the system's wording from windowsErrorText,
 * which passes it through fromWide.
 */
#include "WideText.h"
#include "platform/WindowsSupport.h"

namespace ql {

std::wstring toWide(std::string_view text) {
  // The unit-by-unit copies here and in fromWide lose nothing only while both character types have
  // the same size.
  static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide text is UTF-16");
  const std::u16string units = utf8ToUtf16(text);
  return std::wstring(units.begin(), units.end());
}

std::string fromWide(std::wstring_view text) {
  const std::u16string units(text.begin(), text.end());
  return utf16ToUtf8(units);
}

std::string windowsErrorText(DWORD code) {
  wchar_t* buffer = nullptr;
  // The system allocates the text and stores its address in buffer, hence the cast and the
  // LocalFree. Inserts such as %1 stay unexpanded, since no arguments are passed.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (length != 0 && buffer != nullptr) {
    text = fromWide(std::wstring_view(buffer, length));
    LocalFree(buffer);
  }
  // "Access is denied.\r\n" becomes "Access is denied", so windowsError can append " (error 5)" on
  // the same line.
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  if (text.empty()) text = "error " + std::to_string(code);
  return text;
}

Status windowsError(std::string_view context, DWORD code) {
  Status::Kind kind = Status::Kind::kIoError;
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
      kind = Status::Kind::kNotFound;
      break;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
      kind = Status::Kind::kAlreadyExists;
      break;
    case ERROR_INVALID_PARAMETER:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
      kind = Status::Kind::kInvalidArgument;
      break;
    case ERROR_NOT_SUPPORTED:
    case ERROR_CALL_NOT_IMPLEMENTED:
      kind = Status::Kind::kNotSupported;
      break;
    // Unlisted codes, such as ERROR_ACCESS_DENIED, stay kIoError.
    default:
      break;
  }
  std::string message(context);
  message += ": ";
  message += windowsErrorText(code);
  message += " (error " + std::to_string(code) + ")";
  return Status::error(kind, std::move(message), static_cast<int>(code));
}

}  // namespace ql
