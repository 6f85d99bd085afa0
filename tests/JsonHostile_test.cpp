// Replies a hostile or broken service could send: each must end in a record or a clean read
// failure, never a crash, a stack overflow or a hang.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "Failure.h"
#include "SafeMap.h"
#include "TestUtil.h"
#include "TextCodec.h"

namespace ql {
namespace {

using test::collidingKey;
using test::collidingObject;

// Reserves the whole result up front, so texts of many megabytes grow without being reallocated
// and copied. A count of zero gives an empty string.
std::string repeat(std::string_view piece, std::size_t count) {
  std::string out;
  out.reserve(piece.size() * count);
  for (std::size_t i = 0; i < count; ++i) out.append(piece);
  return out;
}

// The text is a function, so a huge reply is built when its case runs and not while the table is
// set up. An empty check means that the shared round trip is enough.
struct HostileCase {
  const char* name;
  std::function<std::string()> text;
  bool reads;
  std::function<void(const SafeMap&)> check;  // for texts that read
};

// Sizes are worked out from the pieces. In EscapedString50MB the 8-character piece decodes to a
// line feed and a two-byte letter, so 50 << 18 pieces give 3 * (50 << 18) bytes.
const HostileCase kCases[] = {
    {"ArraysNested100000Deep",
     [] { return "{\"v\":" + repeat("[", 100000) + repeat("]", 100000) + "}"; },
     false,
     {}},
    {"ObjectsNested100000Deep",
     [] { return "{\"v\":" + repeat("{\"a\":", 100000) + "1" + repeat("}", 100000) + "}"; },
     false,
     {}},
    {"UnclosedNesting100000Deep", [] { return "{\"v\":" + repeat("[{\"a\":", 50000); }, false, {}},
    {"String50MB", [] { return "{\"v\":\"" + std::string(50u << 20, 'x') + "\"}"; }, true,
     [](const SafeMap& m) { EXPECT_EQ(m.getStr("v").size(), 50u << 20); }},
    {"EscapedString50MB", [] { return "{\"v\":\"" + repeat("\\n\\u00e9", 50u << 18) + "\"}"; },
     true, [](const SafeMap& m) { EXPECT_EQ(m.getStr("v").size(), 3u * (50u << 18)); }},
    {"UnterminatedString50MB", [] { return "{\"v\":\"" + std::string(50u << 20, 'x'); }, false, {}},
    {"CollidingKeys100000", [] { return collidingObject(100000); }, true,
     [](const SafeMap& m) {
       ASSERT_EQ(m.size(), 100000);
       // A step of 997 samples 101 of the 100000 keys, from 0 to 99700, which keeps the lookups
       // few even though the keys collide.
       for (std::size_t i = 0; i < 100000; i += 997) {
         EXPECT_EQ(m.getStr(collidingKey(i)), std::to_string(i)) << i;
       }
     }},
    {"NestedCollidingKeys100000", [] { return "{\"v\":" + collidingObject(100000) + "}"; }, true,
     [](const SafeMap& m) { EXPECT_EQ(m.get(Value("v")).asMap().size(), 100000u); }},
    {"OneKeyRepeated100000", [] { return "{" + repeat("\"k\":1,", 99999) + "\"k\":2}"; }, true,
     [](const SafeMap& m) {
       // The 99999 members with value 1 collapse into one, and the last value wins.
       EXPECT_EQ(m.size(), 1);
       EXPECT_EQ(m.getStr("k"), "2");
     }},
    {"InvalidUtf8InString",
     [] { return std::string("{\"v\":\"\xff\xfe\xc0\x80\xed\xa0\"}"); },
     true,
     {}},
    {"InvalidUtf8InName", [] { return std::string("{\"\x80\x80\":1}"); }, true, {}},
    {"InvalidUtf8BetweenTokens", [] { return std::string("{\"v\":1\xc3}"); }, false, {}},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// HostileCase. Without it a parameter prints as raw bytes.
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class JsonHostileTest : public testing::TestWithParam<HostileCase> {};

TEST_P(JsonHostileTest, EndsInRecordOrReadFailure) {
  const HostileCase& c = GetParam();
  const std::string text = c.text();
  std::unique_ptr<SafeMap> record;
  bool failed = false;
  try {
    // Only Failure is caught, so an exception of another type still fails the test.
    record = SafeMap::fromJson(text);
  } catch (const Failure& f) {
    failed = true;
    EXPECT_EQ(f.kind(), "JsonReadFailure");
  }
  EXPECT_EQ(!failed, c.reads);
  // Cases that are meant to fail end here, before the record is used.
  if (!record) return;
  if (c.check) c.check(*record);
  // What was read can always be written and read back the same.
  const std::string json = record->toJson();
  // Compares two written texts, since the reply itself may spell the same content differently, for
  // example with escapes.
  EXPECT_EQ(SafeMap::fromJson(json)->toJson(), json);
}

// The tool decodes a reply to UTF-8 before reading it; the result reads like clean text.
TEST(JsonHostileDecodedTest, InvalidUtf8DecodedFirstReadsAsReplacementCharacters) {
  // The literal is split because b and c are hex digits and would otherwise be taken into the \x
  // escape before them.
  const std::string text = decodeUtf8Lossy(
      "{\"v\":\"a\xff"
      "b\xc0\x80"
      "c\"}");
  const auto record = SafeMap::fromJson(text);
  ASSERT_NE(record, nullptr);
  // Each malformed byte here gives its own U+FFFD: one for FF, two for C0 80.
  EXPECT_EQ(record->getStr("v"),
            "a\xef\xbf\xbd"
            "b\xef\xbf\xbd\xef\xbf\xbd"
            "c");
}

INSTANTIATE_TEST_SUITE_P(Replies, JsonHostileTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<HostileCase>& param_info) {
                           // Case names become part of the test names, so they must be unique and
                           // hold only letters, digits or underscores.
                           return std::string(param_info.param.name);
                         });

}  // namespace
}  // namespace ql
