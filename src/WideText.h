// Conversion between UTF-8 and UTF-16, for the wide-character interfaces of the OS (command
// line, paths). A lone surrogate survives the trip: in UTF-8 it is held in its generalised
// three-byte form (ED A0 80 to ED BF BF), as the tool's text does everywhere.
//
// Threads: stateless; any thread.
#ifndef QL4271_WIDETEXT_H_
#define QL4271_WIDETEXT_H_

#include <string>
#include <string_view>

namespace ql {

// UTF-16 code units to UTF-8. A surrogate pair becomes one four-byte sequence; a surrogate
// without its partner becomes its own three-byte form. Never fails.
std::string utf16ToUtf8(std::u16string_view units);

// UTF-8 to UTF-16 code units. The three-byte form of a surrogate becomes that one unit; bytes
// that are not UTF-8 (stray continuation bytes, overlong or truncated sequences, values above
// U+10FFFF) become U+FFFD, one for each broken sequence with the continuation bytes that
// follow it. Never fails.
std::u16string utf8ToUtf16(std::string_view text);

}  // namespace ql

#endif  // QL4271_WIDETEXT_H_
