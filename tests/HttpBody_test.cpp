/*
 * Checks how HTTP body bytes become text: choosing the charset from a Content-Type value, decoding
 * bytes to UTF-8, and undoing content codings within a size limit. Tables pair inputs with exact
 * expected bytes, and compressed() makes the coded bodies with zlib itself, so the decoder is
 * tested against an independent encoder. The coding tests work on copies, because
 * removeContentCodings changes the body in place.
 */
#include "HttpBody.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace ql {
namespace {

// `data` compressed by zlib with the given window bits (31: gzip, 15: zlib, -15: bare).
std::string compressed(const std::string& data, int window_bits) {
  z_stream stream{};
  // EXPECT is used because gtest's fatal ASSERT macros need a function that returns void.
  EXPECT_EQ(deflateInit2(&stream, 6, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // The buffer is sized from deflateBound so that a single deflate call with Z_FINISH can
  // complete; the string is cut to total_out afterwards.
  std::string out(deflateBound(&stream, static_cast<uLong>(data.size())) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

TEST(HttpBodyTest, FindsTheCharsetParameter) {
  // The parameter name matches in any case and the value comes back upper-cased, without quotes. A
  // missing or empty value means UTF-8, and a stray quote ends the value, so us-ascii"rest gives
  // US-ASCII.
  const std::pair<const char*, const char*> cases[] = {
      {"", "UTF-8"},
      {"application/json", "UTF-8"},
      {"application/json; charset=iso-8859-1", "ISO-8859-1"},
      {"text/plain;CHARSET=\"utf-16le\"; x=y", "UTF-16LE"},
      {"text/plain; Charset=windows-1252 ;", "WINDOWS-1252"},
      {"text/plain; charset=", "UTF-8"},
      {"text/plain; charset=\"\"", "UTF-8"},
      {"text/plain; charset=us-ascii\"rest", "US-ASCII"},
  };
  for (const auto& [header, expected] : cases) {
    EXPECT_EQ(HttpBody::charsetOf(header), expected) << header;
  }
}

TEST(HttpBodyTest, DecodesEachSupportedCharset) {
  struct Case {
    const char* charset;
    std::string bytes;
    std::string text;
  };
  // Plain UTF-16 takes its byte order from a leading mark, which is dropped, and is big-endian
  // without one; UTF-16LE keeps the mark as text (EF BB BF). The pair D83D DE00 becomes U+1F600,
  // while a lone surrogate or an odd last byte becomes U+FFFD. Strings with zero bytes need an
  // explicit length, and some literals are split because a following "a" or "b" would extend the
  // hex escape.
  const Case cases[] = {
      {"UTF-8", "a\xC3\xA9z", "a\xC3\xA9z"},
      // Each maximal ill-formed part becomes one U+FFFD.
      {"UTF-8", "a\xC3z\xED\xA0\x80\xF0\x9F\x98", "a\xEF\xBF\xBDz\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"US-ASCII", "a\xE9z", "a\xEF\xBF\xBDz"},
      {"ISO-8859-1", "a\xE9\x80z", "a\xC3\xA9\xC2\x80z"},
      {"LATIN1", "\xFF", "\xC3\xBF"},
      {"WINDOWS-1252", "\x80\x81\x9F\xE9", "\xE2\x82\xAC\xEF\xBF\xBD\xC5\xB8\xC3\xA9"},
      {"UTF-16", std::string("\xFF\xFE" "a\0", 4), "a"},
      {"UTF-16", std::string("\xFE\xFF\0a", 4), "a"},
      {"UTF-16", std::string("\0a\xD8\x3D\xDE\x00", 6), "a\xF0\x9F\x98\x80"},
      {"UTF-16BE", std::string("\0a\xDC\x00\0b", 6), "a\xEF\xBF\xBD" "b"},
      {"UTF-16LE", std::string("a\0b", 3), "a\xEF\xBF\xBD"},
      {"UTF-16LE", std::string("\xFF\xFE" "a\0", 4), "\xEF\xBB\xBF" "a"},
  };
  for (const Case& c : cases) {
    std::optional<std::string> text = HttpBody::decodeText(c.charset, c.bytes);
    // Must be fatal, since the next line dereferences the optional.
    ASSERT_TRUE(text) << c.charset;
    EXPECT_EQ(*text, c.text) << c.charset;
  }
  EXPECT_FALSE(HttpBody::decodeText("X-UNKNOWN-CHARSET", "abc"));
  EXPECT_FALSE(HttpBody::decodeText("utf-8", "abc")) << "names arrive upper-cased";
}

TEST(HttpBodyTest, RemovesContentCodings) {
  const std::string json = R"({"hwver":"2.1"})";
  struct Case {
    const char* coding;
    std::string body;
  };
  // Codings are listed in the order they were applied, so "gzip, deflate" is undone from the
  // right: zlib first, then gzip. "deflate" is accepted with and without the zlib wrapper.
  const Case cases[] = {
      {"gzip", compressed(json, 31)},
      {"x-gzip", compressed(json, 31)},
      {"GZIP", compressed(json, 31)},
      {"deflate", compressed(json, 15)},
      {"deflate", compressed(json, -15)},
      {"gzip, deflate", compressed(compressed(json, 31), 15)},
      {"identity", json},
      {"gzip", compressed("{\"hw", 31) + compressed("ver\":\"2.1\"}", 31)},  // two members
  };
  for (const Case& c : cases) {
    std::string body = c.body;
    std::string error;
    EXPECT_TRUE(HttpBody::removeContentCodings(c.coding, &body, &error)) << c.coding << error;
    EXPECT_EQ(body, json) << c.coding;
  }
  std::string unknown = "raw";
  std::string error;
  // An unknown coding is no error: the call succeeds and leaves the body as it was.
  EXPECT_TRUE(HttpBody::removeContentCodings("br", &unknown, &error));
  EXPECT_EQ(unknown, "raw");
}

TEST(HttpBodyTest, RefusesCorruptCutAndOversizedCodedBodies) {
  std::string gzipped = compressed(std::string(1000, 'x'), 31);
  std::string corrupt = gzipped;
  // XOR with a nonzero value is certain to change the byte.
  corrupt[gzipped.size() / 2] = static_cast<char>(corrupt[gzipped.size() / 2] ^ 0x55);
  // A gzip trailer is 8 bytes long, so losing 10 also cuts into the compressed data.
  std::string cut = gzipped.substr(0, gzipped.size() - 10);
  std::string bomb = compressed(std::string(HttpBody::kMaxDecodedSize + 1, '\0'), 31);
  // The bomb stays below 1 MiB as received, so a refusal has to come from counting the decoded
  // bytes.
  ASSERT_LT(bomb.size(), 1u << 20);
  for (const std::string& body : {corrupt, cut, bomb, std::string("not gzip at all")}) {
    std::string decoded = body;
    std::string error;
    EXPECT_FALSE(HttpBody::removeContentCodings("gzip", &decoded, &error));
    EXPECT_FALSE(error.empty());
  }
  // The limit is inclusive: exactly kMaxDecodedSize bytes pass, one more is refused above.
  std::string exact = compressed(std::string(HttpBody::kMaxDecodedSize, '\0'), 31);
  std::string error;
  EXPECT_TRUE(HttpBody::removeContentCodings("gzip", &exact, &error)) << error;
  EXPECT_EQ(exact.size(), HttpBody::kMaxDecodedSize);
}

}  // namespace
}  // namespace ql
