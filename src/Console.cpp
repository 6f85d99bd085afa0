#include "Console.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "Text.h"
#include "TextCodec.h"

namespace ql {
namespace {

// The characters of bytes 0x80 to 0xFF; bytes below 0x80 are ASCII.
constexpr char16_t kUpperHalf[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 0x80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 0x90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // 0xA0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // 0xB0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // 0xC0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // 0xD0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // 0xE0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // 0xF0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// The upper half sorted by character, so that encoding a character is a binary search, and
// the Latin-1 characters U+0080 to U+00FF, the common ones, looked up directly.
struct UpperHalfIndex {
  std::array<std::pair<char16_t, char>, 128> by_code{};
  std::array<char, 128> latin1{};
  UpperHalfIndex() {
    latin1.fill('?');
    for (int i = 0; i < 128; ++i) {
      by_code[i] = {kUpperHalf[i], static_cast<char>(0x80 + i)};
      if (kUpperHalf[i] >= 0x80 && kUpperHalf[i] < 0x100) {
        latin1[kUpperHalf[i] - 0x80] = static_cast<char>(0x80 + i);
      }
    }
    std::sort(by_code.begin(), by_code.end());
  }
};

char encodeOne(char32_t code_point) {
  if (code_point < 0x80) return static_cast<char>(code_point);
  static const UpperHalfIndex index;
  if (code_point < 0x100) return index.latin1[code_point - 0x80];
  const auto found = std::lower_bound(
      index.by_code.begin(), index.by_code.end(), code_point,
      [](const std::pair<char16_t, char>& entry, char32_t c) { return entry.first < c; });
  return found != index.by_code.end() && found->first == code_point ? found->second : '?';
}

// Whether a character begins at `pos`: not a continuation byte, and not the low half of a
// surrogate pair in its three-byte form (ED B0..BF ..).
bool startsCharacter(std::string_view utf8, std::size_t pos) {
  const auto b = static_cast<unsigned char>(utf8[pos]);
  if (b >= 0x80 && b < 0xC0) return false;
  if (b != 0xED || pos + 1 >= utf8.size()) return true;
  const auto next = static_cast<unsigned char>(utf8[pos + 1]);
  return next < 0xB0 || next > 0xBF;
}

void appendCodePage437(std::string_view utf8, std::string* out) {
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    // ASCII is the same in both; copy it a run at a time.
    const std::size_t run = asciiPrefixLength(utf8.substr(pos));
    out->append(utf8.substr(pos, run));
    pos += run;
    if (pos == utf8.size()) break;
    char32_t c = nextCodePoint(utf8, &pos);
    // A pair written as two three-byte halves is still one character.
    if (isHighSurrogate(c) && pos < utf8.size()) {
      std::size_t next = pos;
      if (isLowSurrogate(nextCodePoint(utf8, &next))) pos = next;
    }
    *out += encodeOne(c);
  }
}

}  // namespace

std::string toCodePage437(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  appendCodePage437(utf8, &out);
  return out;
}

void Console::outLine(std::string_view text) {
  platform_.writeStandardOutput(toCodePage437(text) + "\r\n");
}

void Console::errLine(std::string_view text) {
  platform_.writeStandardError(toCodePage437(text) + "\r\n");
}

void Console::errJoinedLine(const LineList& lines) {
  std::string chunk;
  chunk.reserve(kJoinedChunk + 4096);
  lines.forEachJoinedPiece([&](std::string_view piece) {
    // ASCII is the same in code page 437, so a long ASCII piece needs no copy at all.
    if (piece.size() >= kJoinedChunk && asciiPrefixLength(piece) == piece.size()) {
      if (!chunk.empty()) platform_.writeStandardError(chunk);
      chunk.clear();
      platform_.writeStandardError(piece);
      return;
    }
    // A long piece is encoded a part at a time, so the encoded copy stays small whatever the
    // line. Each cut comes before the first byte of a character, and never between the two
    // halves of a surrogate pair, which count as one character.
    while (!piece.empty()) {
      std::size_t cut = std::min(piece.size(), kJoinedChunk);
      // Well-formed text has a start within a few bytes; stray bytes are cut anywhere.
      const std::size_t latest = std::min(piece.size(), cut + 8);
      while (cut < latest && !startsCharacter(piece, cut)) ++cut;
      appendCodePage437(piece.substr(0, cut), &chunk);
      piece.remove_prefix(cut);
      if (chunk.size() >= kJoinedChunk) {
        platform_.writeStandardError(chunk);
        chunk.clear();
      }
    }
  });
  chunk += "\r\n";
  platform_.writeStandardError(chunk);
}

}  // namespace ql
