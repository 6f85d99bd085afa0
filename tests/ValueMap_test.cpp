/*
 * Checks the ordered map behind JSON objects against a simple model, and the JSON writer's
 * escaping against fixed texts. The model pairs a standard map for the values with a list for the
 * order of first puts.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Json.h"
#include "Value.h"

namespace ql {
namespace {

// Small maps are searched in place and larger ones through an index built when they grow;
// both must keep the same first-put order and replace-in-place rule as a plain model.
TEST(ValueMapTest, MatchesModelAcrossIndexThreshold) {
  // The sizes lie on both sides of 16 and at 16 itself.
  for (const std::size_t distinct : {1u, 5u, 15u, 16u, 17u, 40u}) {
    ValueMap map;
    std::vector<std::string> order;
    std::map<std::string, std::string> model;
    for (std::size_t round = 0; round < 3; ++round) {
      for (std::size_t i = 0; i < distinct; ++i) {
        // Seven shares no factor with the sizes, so each round meets every key once but out of
        // numeric order: for 5 keys, k0, k2, k4, k1, k3.
        const std::string key = "k" + std::to_string((i * 7) % distinct);
        const std::string value = key + "#" + std::to_string(round);
        const bool is_new = model.count(key) == 0;
        // `put` returns true for a new key, so the second and third rounds expect false.
        EXPECT_EQ(map.put(key, Value(value)), is_new) << key;
        if (is_new) order.push_back(key);
        model[key] = value;
      }
    }
    ASSERT_EQ(map.size(), order.size()) << distinct;
    for (std::size_t i = 0; i < order.size(); ++i) {
      EXPECT_EQ(map.members()[i].first, order[i]) << distinct;
      const Value* found = map.find(order[i]);
      ASSERT_NE(found, nullptr) << order[i];
      EXPECT_EQ(found->text(), model[order[i]]) << order[i];
    }
    EXPECT_EQ(map.find("missing"), nullptr) << distinct;
  }
}

TEST(ValueMapTest, WriterEscapesWhereverTheCharacterStands) {
  const struct {
    std::string text;
    std::string json;
  } cases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {"\"lead", R"("\"lead")"},
      {"trail\\", R"("trail\\")"},
      {"mid\ndle", R"("mid\ndle")"},
      {"\x01\x1f", R"("\u0001\u001F")"},
      {"a\tb\rc\bd\fe", R"("a\tb\rc\bd\fe")"},
      {"caf\xc3\xa9/\x7f", "\"caf\xc3\xa9/\x7f\""},
  };
  for (const auto& c : cases) {
    std::string out;
    writeJsonValue(Value(c.text), &out);
    EXPECT_EQ(out, c.json) << c.json;
  }
}

}  // namespace
}  // namespace ql
