// Uri: URI references as the HTTP client reads them: strict parsing of the generic syntax,
// resolution of a relative reference against a base, the form an HTTP backend is given, and
// the percent-encoding of a query value.
//
// Threads: a plain value type; the static functions are stateless.
#ifndef QL4271_URI_H_
#define QL4271_URI_H_

#include <optional>
#include <string>
#include <string_view>

#include "platform/HttpTransport.h"

namespace ql {

class Uri {
 public:
  // Parses a URI reference (absolute or relative). Returns nothing when the text breaks the
  // generic syntax: a character that may not stand where it is, a "%" without two hex digits
  // after it, a bad scheme, port or IP literal.
  static std::optional<Uri> parse(std::string_view text);

  // The target of `reference` seen from `base` (an absolute URI), with dot segments removed.
  static Uri resolve(const Uri& base, const Uri& reference);

  // Every byte of `value` other than an ASCII letter, digit, '-', '.', '_' or '~' as "%XX".
  static std::string encodeQueryValue(std::string_view value);

  // The address with every space as "%20" and every tab as "%09".
  static std::string escapeBlanks(std::string_view address);

  // The address as an HTTP backend takes it. Fails (returns nothing) when the scheme is not
  // http or https, or when there is no host, or the host is not a DNS name or IP address.
  std::optional<HttpUrl> toHttpUrl() const;

  // The reference written out again (the fragment included).
  std::string toString() const;

  bool isAbsolute() const { return !scheme_.empty(); }

 private:
  std::string scheme_;  // lower case; empty for a relative reference
  bool has_authority_ = false;
  std::string authority_;  // as written, userinfo included
  std::string path_;
  bool has_query_ = false;
  std::string query_;
  bool has_fragment_ = false;
  std::string fragment_;
};

}  // namespace ql

#endif  // QL4271_URI_H_
