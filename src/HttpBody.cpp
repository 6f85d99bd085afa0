/*
 * Turns the raw bytes of an HTTP body into UTF-8 text in separate steps that share no state.
 * removeContentCodings() undoes compression through zlib, charsetOf() picks the charset name out
 * of the content type, and decodeText() converts the bytes. Compression has to come off first,
 * because the charset describes the uncompressed bytes. Names are upper-cased on the way out of
 * charsetOf(), which is the form decodeText() matches. Bad compressed data gives false with an
 * error text, and an unknown charset gives an empty result.
 */
#include "HttpBody.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "TextCodec.h"

namespace ql {
namespace {

// Changes ASCII letters only, so the result does not depend on the locale. Text made up of white
// space alone gives an empty string, which the callers treat as no name at all.
std::string upperTrimmed(std::string_view text) {
  const char* space = " \t\r\n\f\v";
  std::size_t begin = text.find_first_not_of(space);
  if (begin == std::string_view::npos) return "";
  std::string out(text.substr(begin, text.find_last_not_of(space) - begin + 1));
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

enum class Window { kGzip, kZlib, kRaw };

// One inflate pass over `in` from `*offset`. On success `*offset` is just past the stream.
bool inflateOnce(std::string_view in, std::size_t* offset, Window window, std::string* out,
                 std::string* error) {
  z_stream stream{};
  // zlib reads the wrapper from this number: adding 16 asks for a gzip header, the plain value for
  // a zlib header, and a negative value for a bare deflate stream without header or checksum.
  int bits = window == Window::kGzip ? 16 + MAX_WBITS : window == Window::kZlib ? MAX_WBITS : -MAX_WBITS;
  if (inflateInit2(&stream, bits) != Z_OK) {
    *error = "cannot start the decompressor";
    return false;
  }
  std::string_view rest = in.substr(*offset);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(rest.data()));
  stream.avail_in = static_cast<uInt>(rest.size());
  std::array<char, 16384> chunk;
  int result = Z_OK;
  // Each pass offers a whole empty chunk, and Z_OK means there may be more to come. An empty input
  // makes no progress in its first pass and so fails as ending too early.
  while (result == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(chunk.data());
    stream.avail_out = static_cast<uInt>(chunk.size());
    result = inflate(&stream, Z_NO_FLUSH);
    std::size_t produced = chunk.size() - stream.avail_out;
    // Tested before the append, so `out` never grows past the limit. It counts what `out` already
    // held, so the limit covers all gzip members together.
    if (out->size() + produced > HttpBody::kMaxDecodedSize) {
      inflateEnd(&stream);
      *error = "the decoded body exceeds " + std::to_string(HttpBody::kMaxDecodedSize) + " bytes";
      return false;
    }
    out->append(chunk.data(), produced);
    // With fresh room for output, no progress means the input ran out mid-stream.
    if (result == Z_BUF_ERROR) break;
  }
  *offset += rest.size() - stream.avail_in;
  inflateEnd(&stream);
  // Only the stream's own end mark counts as success; output gathered before a failure stays in
  // `out`.
  if (result == Z_STREAM_END) return true;
  *error = result == Z_OK || result == Z_BUF_ERROR ? "the coded body ends too early"
                                                   : "the coded body is corrupt";
  return false;
}

// The output of all members is joined in `out`. A member that starts with the magic but fails to
// decode fails the whole body, even when earlier members were good.
bool gunzip(std::string_view in, std::string* out, std::string* error) {
  std::size_t offset = 0;
  if (!inflateOnce(in, &offset, Window::kGzip, out, error)) return false;
  // Further members follow as long as they start with the gzip magic; trailing bytes that do
  // not are ignored.
  while (offset + 2 <= in.size() && in[offset] == '\x1f' && in[offset + 1] == '\x8b') {
    if (!inflateOnce(in, &offset, Window::kGzip, out, error)) return false;
  }
  return true;
}

bool inflateBody(std::string_view in, std::string* out, std::string* error) {
  // "deflate" should carry the zlib wrapper, but servers also send the bare stream.
  std::size_t offset = 0;
  if (inflateOnce(in, &offset, Window::kZlib, out, error)) return true;
  // The first attempt may have written some output before it failed, so the second starts from an
  // empty result and from the first byte. `error` can still hold the first attempt's text when the
  // second succeeds; only the return value tells.
  out->clear();
  offset = 0;
  return inflateOnce(in, &offset, Window::kRaw, out, error);
}

constexpr char32_t kReplacement = 0xFFFD;

std::string fromUtf16(std::string_view in, bool big_endian) {
  std::string out;
  auto unit = [&](std::size_t at) -> char32_t {
    auto a = static_cast<std::uint8_t>(in[at]);
    auto b = static_cast<std::uint8_t>(in[at + 1]);
    return big_endian ? (char32_t{a} << 8 | b) : (char32_t{b} << 8 | a);
  };
  std::size_t i = 0;
  for (; i + 1 < in.size(); i += 2) {
    char32_t code = unit(i);
    // A pair needs four bytes, hence the i + 3 test. 0xD83D and 0xDE00 combine to 0x10000 + 0xF400
    // + 0x200 = 0x1F600.
    if (code >= 0xD800 && code <= 0xDBFF && i + 3 < in.size()) {
      char32_t next = unit(i + 2);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        appendUtf8(0x10000 + ((code - 0xD800) << 10) + (next - 0xDC00), &out);
        // Skips the second half of the pair; the loop's own step skips the first.
        i += 2;
        continue;
      }
    }
    // A surrogate without its partner becomes the replacement character, and the unit after it is
    // then read on its own.
    appendUtf8(code >= 0xD800 && code <= 0xDFFF ? kReplacement : code, &out);
  }
  if (i < in.size()) appendUtf8(kReplacement, &out);  // an odd byte at the end
  return out;
}

// windows-1252 at 0x80..0x9F; 0 marks the five bytes the code page leaves unassigned.
constexpr std::array<std::uint16_t, 32> kCp1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

enum class Charset { kUtf8, kAscii, kLatin1, kUtf16, kUtf16Be, kUtf16Le, kCp1252 };

// The comparison is exact and the table is in upper case, so a name in lower case is not found.
std::optional<Charset> charsetNamed(std::string_view name) {
  struct Alias {
    std::string_view name;
    Charset charset;
  };
  static constexpr Alias kAliases[] = {
      {"UTF-8", Charset::kUtf8},          {"UTF8", Charset::kUtf8},
      {"UNICODE-1-1-UTF-8", Charset::kUtf8},
      {"US-ASCII", Charset::kAscii},      {"ASCII", Charset::kAscii},
      {"ISO646-US", Charset::kAscii},     {"ANSI_X3.4-1968", Charset::kAscii},
      {"CP367", Charset::kAscii},         {"IBM367", Charset::kAscii},
      {"CSASCII", Charset::kAscii},       {"ISO-8859-1", Charset::kLatin1},
      {"ISO8859-1", Charset::kLatin1},    {"ISO_8859-1", Charset::kLatin1},
      {"ISO_8859_1", Charset::kLatin1},   {"ISO8859_1", Charset::kLatin1},
      {"ISO_8859-1:1987", Charset::kLatin1}, {"ISO-IR-100", Charset::kLatin1},
      {"8859_1", Charset::kLatin1},       {"LATIN1", Charset::kLatin1},
      {"L1", Charset::kLatin1},           {"CP819", Charset::kLatin1},
      {"IBM819", Charset::kLatin1},       {"CSISOLATIN1", Charset::kLatin1},
      {"UTF-16", Charset::kUtf16},        {"UTF_16", Charset::kUtf16},
      {"UTF16", Charset::kUtf16},         {"UTF-16BE", Charset::kUtf16Be},
      {"UTF_16BE", Charset::kUtf16Be},    {"X-UTF-16BE", Charset::kUtf16Be},
      {"UTF-16LE", Charset::kUtf16Le},    {"UTF_16LE", Charset::kUtf16Le},
      {"X-UTF-16LE", Charset::kUtf16Le},  {"WINDOWS-1252", Charset::kCp1252},
      {"CP1252", Charset::kCp1252},       {"CP5348", Charset::kCp1252},
      {"IBM1252", Charset::kCp1252},      {"IBM-1252", Charset::kCp1252},
  };
  for (const Alias& alias : kAliases) {
    if (alias.name == name) return alias.charset;
  }
  return std::nullopt;
}

}  // namespace

bool HttpBody::removeContentCodings(std::string_view content_encoding, std::string* body,
                                    std::string* error) {
  std::vector<std::string> codings;
  std::size_t start = 0;
  // With `<=` an empty header still makes one pass, which yields an empty name that is dropped. At
  // the last element `comma` is the header's length, so `start` passes it and the loop ends.
  while (start <= content_encoding.size()) {
    std::size_t comma = content_encoding.find(',', start);
    if (comma == std::string_view::npos) comma = content_encoding.size();
    std::string coding = upperTrimmed(content_encoding.substr(start, comma - start));
    if (!coding.empty()) codings.push_back(coding);
    start = comma + 1;
  }
  // Codings are listed in the order they were applied, so they are undone from the last to the
  // first: for "deflate, gzip" the body is gunzipped, then inflated.
  for (auto coding = codings.rbegin(); coding != codings.rend(); ++coding) {
    std::string decoded;
    if (*coding == "GZIP" || *coding == "X-GZIP") {
      if (!gunzip(*body, &decoded, error)) return false;
    } else if (*coding == "DEFLATE") {
      if (!inflateBody(*body, &decoded, error)) return false;
    } else if (*coding == "IDENTITY") {
      continue;
    } else {
      // An unknown name stops the work without an error, and `body` keeps what has been undone so
      // far. For "gzip, br" nothing is undone, since "br" comes first in this order.
      return true;
    }
    // `body` changes only after a coding has been removed completely, so a failure leaves it as it
    // was before that coding.
    body->swap(decoded);
  }
  return true;
}

std::string HttpBody::charsetOf(std::string_view content_type) {
  static constexpr std::string_view kKey = "charset=";
  auto found = std::search(content_type.begin(), content_type.end(), kKey.begin(), kKey.end(),
                           [](char a, char b) {
                             // Only the header's side is lowered, so kKey itself has to stay in
                             // lower case.
                             return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
                           });
  if (found == content_type.end()) return "UTF-8";
  std::string_view name = content_type.substr(
      static_cast<std::size_t>(found - content_type.begin()) + kKey.size());
  if (!name.empty() && name[0] == '"') name.remove_prefix(1);
  // The value ends at white space, a semicolon or the closing quote, or at the end of the text
  // when none follows. `Charset="iso-8859-1"; x` gives ISO-8859-1, while a space right after the
  // equals sign leaves an empty name and so the default.
  std::size_t end = name.find_first_of(" \t\r\n\f\v;\"");
  std::string charset = upperTrimmed(name.substr(0, end));
  return charset.empty() ? "UTF-8" : charset;
}

std::optional<std::string> HttpBody::decodeText(std::string_view charset, std::string_view bytes) {
  std::optional<Charset> known = charsetNamed(charset);
  if (!known) return std::nullopt;
  std::string out;
  switch (*known) {
    case Charset::kUtf8:
      return decodeUtf8Lossy(bytes);
    case Charset::kUtf16:
      // The byte order mark chooses the order and is left out of the text; without one the bytes
      // are read as big-endian. The two charsets with a fixed order below keep a leading mark as a
      // character.
      if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') {
        return fromUtf16(bytes.substr(2), false);
      }
      if (bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF') bytes.remove_prefix(2);
      return fromUtf16(bytes, true);
    case Charset::kUtf16Be:
      return fromUtf16(bytes, true);
    case Charset::kUtf16Le:
      return fromUtf16(bytes, false);
    case Charset::kAscii:
    case Charset::kLatin1:
    case Charset::kCp1252:
      for (char c : bytes) {
        auto b = static_cast<std::uint8_t>(c);
        // For Latin-1 the byte value is already the code point, so only the other two charsets
        // adjust it.
        char32_t code = b;
        if (b >= 0x80 && *known == Charset::kAscii) code = kReplacement;
        if (b >= 0x80 && b < 0xA0 && *known == Charset::kCp1252) {
          // Byte 0x80 becomes U+20AC, while 0x81 has a 0 in the table and becomes the replacement
          // character. Bytes from 0xA0 up are the same as in Latin-1.
          code = kCp1252High[b - 0x80] == 0 ? kReplacement : kCp1252High[b - 0x80];
        }
        appendUtf8(code, &out);
      }
      return out;
  }
  return std::nullopt;
}

}  // namespace ql
