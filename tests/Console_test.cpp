#include "Console.h"

#include <gtest/gtest.h>

#include "TestUtil.h"

namespace ql {
namespace {

// Known answers from the IBM437 code chart.
TEST(ConsoleTest, TextIsWrittenInCodePage437) {
  struct Case {
    std::string utf8;
    std::string cp437;
  };
  const Case cases[] = {
      {"plain ASCII\t~", "plain ASCII\t~"},
      {"\u00C7\u00FC\u00E9", "\x80\x81\x82"},            // first three of the upper half
      {"\u00A3\u03B1\u2591\u25A0\u00A0", "\x9C\xE0\xB0\xFE\xFF"},
      {"\u20AC", "?"},                                   // not in the code page
      {"a\U0001F600b", "a?b"},                           // one character beyond the BMP
      {"a\xED\xA0\x80" "b", "a?b"},                      // a lone surrogate
      {"a\xED\xA0\xBD\xED\xB8\x80" "b", "a?b"},          // a pair in two three-byte halves
      {"a\xFF\xFE" "b", "a??b"},                         // bytes that are no UTF-8
      {"\uFFFD", "?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(toCodePage437(c.utf8), c.cp437);
  }
}

TEST(ConsoleTest, EachLineGoesOutWholeWithCarriageReturnAndLineFeed) {
  test::FakePlatform platform;
  Console console(platform);
  console.errLine("\nHTTP GET exception:\n");
  console.outLine("{}");
  console.outLine("");
  EXPECT_EQ(platform.err, "\nHTTP GET exception:\n\r\n");
  EXPECT_EQ(platform.out, "{}\r\n\r\n");
}

}  // namespace
}  // namespace ql
