// TextCodec: conversions between the byte encodings the tool meets and its own text form,
// UTF-8 in which a lone UTF-16 surrogate is held in its generalised three-byte form
// (ED A0 80 to ED BF BF), so that it survives as one UTF-16 unit.
//
// Threads: stateless; any thread.
#ifndef QL4271_TEXTCODEC_H_
#define QL4271_TEXTCODEC_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace ql {

// Strict UTF-8 decoding of `bytes`: every maximal ill-formed subsequence (overlong forms,
// encoded surrogates, values above U+10FFFF, cut or stray bytes) becomes one U+FFFD.
// Well-formed input comes back unchanged.
std::string decodeUtf8Lossy(std::string_view bytes);

// Reads one code point of the tool's text form from `text` at `*pos` and advances `*pos`.
// Lone surrogates in their three-byte form come back as themselves; any byte that starts no
// well-formed sequence comes back as U+FFFD and is skipped alone. `*pos` must be below the
// size of `text`.
char32_t nextCodePoint(std::string_view text, std::size_t* pos);

inline bool isHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
inline bool isLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Appends code point `cp` (surrogates included, in their three-byte form) as UTF-8.
void appendUtf8(char32_t cp, std::string* out);

// The text as UTF-16 code units, a character outside the Basic Multilingual Plane as its
// two surrogates.
std::u16string toUtf16(std::string_view text);

}  // namespace ql

#endif  // QL4271_TEXTCODEC_H_
