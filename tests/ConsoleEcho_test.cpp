#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Console.h"
#include "LineList.h"
#include "TestUtil.h"

namespace ql {
namespace {

std::string repeat(const std::string& piece, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += piece;
  return out;
}

// The echo writes its one line in pieces, straight from the list; the bytes must be those of
// the joined line written at once, whatever the lines' lengths and characters.
TEST(ConsoleTest, JoinedLineIsTheJoinedTextInCodePage437) {
  const std::vector<std::string> lines = {
      "",
      "plain",
      repeat("caf\xc3\xa9 \xe2\x82\xac ", 40000),  // long, non-ASCII: encoded in parts
      repeat("x", 300000),                         // long ASCII: written as it stands
      "pair \xed\xa0\x80\xed\xb0\x80 and box \xe2\x96\x91",
      "",
      repeat("\xc3\xa9", 70000),  // no ASCII byte to cut before
      // Surrogate pairs, one "?" each, placed so that a cut would fall between two halves.
      "x" + repeat("\xed\xa0\x80\xed\xb0\x80", 20000),
      repeat("\x80", 100000),  // stray bytes: one "?" each
      "end",
  };
  test::FakePlatform platform;
  LineList list;
  std::string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    list.push_back(std::string_view(lines[i]));
    joined += (i > 0 ? "\n" : "") + lines[i];
  }
  Console(platform).errJoinedLine(list);
  EXPECT_EQ(platform.err, toCodePage437(joined) + "\r\n");
  EXPECT_TRUE(platform.out.empty());
}

}  // namespace
}  // namespace ql
