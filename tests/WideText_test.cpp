/*
 * Checks the UTF-16 and UTF-8 conversions against tables of literal cases. The first table must
 * hold in both directions; the second runs only from malformed UTF-8 to UTF-16, because
 * replacement loses the original bytes.
 */
#include "WideText.h"

#include <gtest/gtest.h>

#include <string>

namespace ql {
namespace {

struct RoundTrip {
  const char* name;
  std::u16string units;
  std::string utf8;
};

TEST(WideTextTest, ConvertsBothWaysWithoutLoss) {
  // An unpaired surrogate keeps a three-byte form of its own, so 0xD800 becomes ED A0 80; low
  // before high stays two units.
  const RoundTrip cases[] = {
      {"empty", u"", ""},
      {"ascii", u"server=host:8080", "server=host:8080"},
      {"two bytes", u"\u00FC", "\xC3\xBC"},
      {"three bytes", u"\u20AC", "\xE2\x82\xAC"},
      {"pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
      {"lone high", std::u16string(1, char16_t(0xD800)), "\xED\xA0\x80"},
      {"lone low", std::u16string(1, char16_t(0xDFFF)), "\xED\xBF\xBF"},
      {"high then text", std::u16string{char16_t(0xDBFF), u'a'},
       "\xED\xAF\xBF"
       "a"},
      {"low before high", std::u16string{char16_t(0xDC00), char16_t(0xD800)},
       "\xED\xB0\x80\xED\xA0\x80"},
      {"largest", u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
  };
  for (const RoundTrip& c : cases) {
    EXPECT_EQ(utf16ToUtf8(c.units), c.utf8) << c.name;
    EXPECT_EQ(utf8ToUtf16(c.utf8), c.units) << c.name;
  }
}

TEST(WideTextTest, ReplacesBrokenUtf8) {
  // Adjacent bad bytes share one U+FFFD: 80 BF between "a" and "b" gives a single mark. The
  // literal is split there because "\xBFb" would take the "b" as a hex digit.
  const struct {
    const char* name;
    std::string utf8;
    std::u16string units;
  } cases[] = {
      {"stray continuation bytes",
       "a\x80\xBF"
       "b",
       u"a\uFFFDb"},
      {"truncated at the end", "a\xE2\x82", u"a\uFFFD"},
      {"truncated before text",
       "\xE2\x82"
       "a",
       u"\uFFFDa"},
      {"overlong slash", "\xC0\xAF", u"\uFFFD"},
      {"overlong three bytes", "\xE0\x80\xAF", u"\uFFFD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD"},
      {"invalid lead",
       "\xFF"
       "x",
       u"\uFFFDx"},
      {"lead without continuation",
       "\xC3"
       "A",
       u"\uFFFDA"},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, so the name tells which case failed.
  for (const auto& c : cases) EXPECT_EQ(utf8ToUtf16(c.utf8), c.units) << c.name;
}

}  // namespace
}  // namespace ql
