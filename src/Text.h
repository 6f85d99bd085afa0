// Small text helpers over UTF-8 strings that the job's units share: reading code points,
// counting and cutting by characters, and replacing text.
//
// Threads: stateless; any thread.
#ifndef QL4271_TEXT_H_
#define QL4271_TEXT_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace ql {

// Reads the code point at `*pos` and moves `*pos` past it. Surrogates in their three-byte form
// are read as themselves; a byte that starts no well-formed sequence reads as U+FFFD and moves
// `*pos` by one.
char32_t decodeCodePoint(std::string_view utf8, std::size_t* pos);

// Appends `code_point` (below U+110000) as UTF-8.
void appendUtf8(char32_t code_point, std::string* out);

// The number of characters in `utf8`, each code point counting as one.
std::size_t characterCount(std::string_view utf8);

// The first `count` characters of `utf8`, or all of it when it holds fewer.
std::string_view firstCharacters(std::string_view utf8, std::size_t count);

// `text` with every `from` replaced by `to`, scanning from the left without overlaps; the
// inserted text is not searched again. `from` must not be empty.
std::string replaceAll(std::string_view text, std::string_view from, std::string_view to);

}  // namespace ql

#endif  // QL4271_TEXT_H_
