// HttpBody: what the HTTP client does to a reply's body before the caller sees it: removing
// the content codings (gzip, x-gzip, deflate), finding the character set in "Content-Type",
// and decoding the bytes as text in that character set.
//
// Threads: stateless; any thread.
#ifndef QL4271_HTTPBODY_H_
#define QL4271_HTTPBODY_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ql {

class HttpBody {
 public:
  // A decoded body larger than this is refused, so a small hostile reply cannot expand into
  // all of memory.
  static constexpr std::size_t kMaxDecodedSize = std::size_t{64} << 20;

  // Removes the codings that a "Content-Encoding" value lists, last applied first. A coding
  // other than gzip, x-gzip, deflate and identity stops the decoding and leaves the body as
  // it is from there. Returns false with `*error` set when a coded body is corrupt, cut short
  // or would expand beyond kMaxDecodedSize; `*body` is then unspecified.
  static bool removeContentCodings(std::string_view content_encoding, std::string* body,
                                   std::string* error);

  // The character set named by the "charset=" parameter of a "Content-Type" value, trimmed
  // and upper-cased; "UTF-8" when there is none or the name is empty.
  static std::string charsetOf(std::string_view content_type);

  // `bytes` decoded from `charset` (a name as charsetOf gives it) into UTF-8; bytes that are
  // malformed in that character set become U+FFFD. Nothing when the character set is not
  // supported.
  static std::optional<std::string> decodeText(std::string_view charset, std::string_view bytes);
};

}  // namespace ql

#endif  // QL4271_HTTPBODY_H_
