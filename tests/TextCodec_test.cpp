/*
 * Checks the conversions between bytes, UTF-8 and UTF-16 on malformed input as well as on valid
 * text. Lossy decoding has to put U+FFFD in place of bad bytes, whereas the UTF-16 and
 * single-character conversions have to let lone surrogates through.
 */
#include "TextCodec.h"

#include <gtest/gtest.h>

#include <string>

namespace ql {
namespace {

const std::string kFffd = "\xEF\xBF\xBD";

TEST(TextCodecTest, DecodeUtf8LossyReplacesEachMaximalBadSubsequence) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  // A cut but valid start such as E2 82 counts as one bad sequence. In E0 80 80 the second byte
  // may not follow E0, so each byte is replaced by itself.
  const Case cases[] = {
      {"plain ASCII", "plain ASCII"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF",
       "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF"},
      {"\xE9t\xE9", kFffd + "t" + kFffd},                   // windows-1252 bytes
      {"\xC0\xAF", kFffd + kFffd},                          // overlong lead, stray byte
      {"\xE0\x80\x80", kFffd + kFffd + kFffd},              // overlong three-byte form
      {"\xED\xA0\x80", kFffd + kFffd + kFffd},              // encoded surrogate
      {"\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},  // above U+10FFFF
      {"\xE2\x82", kFffd},                                  // cut at the end
      {"\xE2\x82"
       "A",
       kFffd + "A"},  // cut before ASCII
      {"\xF0\x9F\x98", kFffd},
      {"\x80\xBF", kFffd + kFffd},
      {"\xFC\x80\x80\x80\x80\x80", kFffd + kFffd + kFffd + kFffd + kFffd + kFffd},
      {"\xFF\xFE", kFffd + kFffd},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const Case& c : cases) EXPECT_EQ(decodeUtf8Lossy(c.bytes), c.text) << c.bytes;
}

TEST(TextCodecTest, ToUtf16KeepsLoneSurrogatesAsOneUnit) {
  EXPECT_EQ(toUtf16("x\xED\xA0\x80y"), (std::u16string{u'x', 0xD800, u'y'}));
  // U+1F600 less 0x10000 is 0xF600; its upper ten bits give D83D, its lower ten DE00.
  EXPECT_EQ(toUtf16("\xF0\x9F\x98\x80"), (std::u16string{0xD83D, 0xDE00}));
  // The literal is split because `a` would otherwise be read as another hex digit.
  EXPECT_EQ(toUtf16("\xFF"
                    "a"),
            (std::u16string{0xFFFD, u'a'}));
  std::string out;
  appendUtf8(0xDFFF, &out);
  EXPECT_EQ(out, "\xED\xBF\xBF");
}

}  // namespace
}  // namespace ql
