// Small text helpers over the tool's UTF-8 text that the job's units share: counting and
// cutting by characters, and replacing text.
//
// Threads: stateless; any thread.
#ifndef QL4271_TEXT_H_
#define QL4271_TEXT_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace ql {

// The number of characters in `utf8`, each code point counting as one.
std::size_t characterCount(std::string_view utf8);

// The first `count` characters of `utf8`, or all of it when it holds fewer.
std::string_view firstCharacters(std::string_view utf8, std::size_t count);

// `text` with every `from` replaced by `to`, scanning from the left without overlaps; the
// inserted text is not searched again. `from` must not be empty.
std::string replaceAll(std::string_view text, std::string_view from, std::string_view to);

}  // namespace ql

#endif  // QL4271_TEXT_H_
