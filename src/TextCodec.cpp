/*
 * Converts between raw bytes, the tool's UTF-8 form and UTF-16. One validator, sequenceLength,
 * measures the sequence at a position; a negative result marks a malformed one. The lossy decoder
 * calls it with surrogates refused, while nextCodePoint admits them, and toUtf16 builds on
 * nextCodePoint.
 */
#include "TextCodec.h"

#include <cstdint>

namespace ql {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The length of the well-formed sequence that starts at `pos`, or the length of its maximal
// ill-formed prefix negated (at least one byte). `allow_surrogates` admits ED A0..BF.
int sequenceLength(std::string_view s, std::size_t pos, bool allow_surrogates) {
  const auto lead = static_cast<unsigned char>(s[pos]);
  if (lead < 0x80) return 1;
  int length = 0;
  // Only the second byte has a range that depends on the lead. The narrowed bounds below keep out
  // overlong forms (E0, F0), surrogates (ED) and values above U+10FFFF (F4).
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED && !allow_surrogates) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    // Stray continuation bytes, C0 and C1 (always overlong) and F5 to FF cannot start a sequence.
    return -1;
  }
  for (int i = 1; i < length; ++i) {
    const std::size_t at = pos + static_cast<std::size_t>(i);
    if (at >= s.size()) return -i;
    const auto b = static_cast<unsigned char>(s[at]);
    const bool ok = i == 1 ? (b >= low && b <= high) : isContinuation(b);
    // The i bytes before the failing one form the bad prefix; the failing byte is left to be
    // examined as a new start.
    if (!ok) return -i;
  }
  return length;
}

char32_t decodeSequence(std::string_view s, std::size_t pos, int length) {
  const auto lead = static_cast<unsigned char>(s[pos]);
  if (length == 1) return lead;
  // The shift leaves the lead's payload bits: 1F, 0F or 07 for two, three or four bytes. E2 82 AC
  // gives 2, then 82, then 20AC in hex.
  char32_t cp = lead & (0x7F >> length);
  for (int i = 1; i < length; ++i) {
    cp = (cp << 6) | (static_cast<unsigned char>(s[pos + static_cast<std::size_t>(i)]) & 0x3F);
  }
  return cp;
}

}  // namespace

std::string decodeUtf8Lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const int length = sequenceLength(bytes, pos, false);
    if (length > 0) {
      out.append(bytes.substr(pos, static_cast<std::size_t>(length)));
      pos += static_cast<std::size_t>(length);
    } else {
      appendUtf8(kReplacement, &out);
      pos += static_cast<std::size_t>(-length);
    }
  }
  return out;
}

char32_t nextCodePoint(std::string_view text, std::size_t* pos) {
  const int length = sequenceLength(text, *pos, true);
  if (length < 0) {
    // Skips one byte, not the whole bad prefix, so a cut E2 82 yields two replacements here but
    // one in decodeUtf8Lossy.
    ++*pos;
    return kReplacement;
  }
  const char32_t cp = decodeSequence(text, *pos, length);
  *pos += static_cast<std::size_t>(length);
  return cp;
}

void appendUtf8(char32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::u16string toUtf16(std::string_view text) {
  std::u16string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t cp = nextCodePoint(text, &pos);
    if (cp >= 0x10000) {
      // U+1F600 leaves F600 after the subtraction, which splits into D83D and DE00.
      out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

}  // namespace ql
