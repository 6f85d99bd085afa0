// The public JSON parsing test files as a conformance table. The reader takes only a
// top-level object, so each file's text is read as the value of a member: {"v": <text>}.
// Bytes are decoded to text first, malformed sequences becoming U+FFFD, as the tool does
// with a reply body.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Failure.h"
#include "SafeMap.h"
#include "TextCodec.h"

namespace ql {
namespace {

enum class Expect { kRead, kFail };

// Every file whose outcome is not given by its prefix (y_ reads, n_ fails), with the reason.
const std::map<std::string, Expect>& decided() {
  static const std::map<std::string, Expect> table = {
      // Numbers beyond the double range become infinities or zeros; long integers are kept.
      {"i_number_double_huge_neg_exp.json", Expect::kRead},
      {"i_number_huge_exp.json", Expect::kRead},
      {"i_number_neg_int_huge_exp.json", Expect::kRead},
      {"i_number_pos_double_huge_exp.json", Expect::kRead},
      {"i_number_real_neg_overflow.json", Expect::kRead},
      {"i_number_real_pos_overflow.json", Expect::kRead},
      {"i_number_real_underflow.json", Expect::kRead},
      {"i_number_too_big_neg_int.json", Expect::kRead},
      {"i_number_too_big_pos_int.json", Expect::kRead},
      {"i_number_very_big_negative_int.json", Expect::kRead},
      // Escaped lone or mismatched surrogates are kept as single units.
      {"i_object_key_lone_2nd_surrogate.json", Expect::kRead},
      {"i_string_1st_surrogate_but_2nd_missing.json", Expect::kRead},
      {"i_string_1st_valid_surrogate_2nd_invalid.json", Expect::kRead},
      {"i_string_incomplete_surrogate_and_escape_valid.json", Expect::kRead},
      {"i_string_incomplete_surrogate_pair.json", Expect::kRead},
      {"i_string_incomplete_surrogates_escape_valid.json", Expect::kRead},
      {"i_string_invalid_lonely_surrogate.json", Expect::kRead},
      {"i_string_invalid_surrogate.json", Expect::kRead},
      {"i_string_inverted_surrogates_U+1D11E.json", Expect::kRead},
      {"i_string_lone_second_surrogate.json", Expect::kRead},
      // Malformed UTF-8 inside a string becomes U+FFFD before reading, so the string reads.
      {"i_string_UTF-8_invalid_sequence.json", Expect::kRead},
      {"i_string_UTF8_surrogate_U+D800.json", Expect::kRead},
      {"i_string_invalid_utf-8.json", Expect::kRead},
      {"i_string_iso_latin_1.json", Expect::kRead},
      {"i_string_lone_utf8_continuation_byte.json", Expect::kRead},
      {"i_string_not_in_unicode_range.json", Expect::kRead},
      {"i_string_overlong_sequence_2_bytes.json", Expect::kRead},
      {"i_string_overlong_sequence_6_bytes.json", Expect::kRead},
      {"i_string_overlong_sequence_6_bytes_null.json", Expect::kRead},
      {"i_string_truncated-utf-8.json", Expect::kRead},
      // UTF-16 read as UTF-8 leaves NUL bytes between the tokens.
      {"i_string_UTF-16LE_with_BOM.json", Expect::kFail},
      {"i_string_utf16BE_no_BOM.json", Expect::kFail},
      {"i_string_utf16LE_no_BOM.json", Expect::kFail},
      // 501 levels inside the wrapper stay below the nesting limit.
      {"i_structure_500_nested_arrays.json", Expect::kRead},
      // A byte order mark is a character that cannot start a token.
      {"i_structure_UTF-8_BOM_empty_object.json", Expect::kFail},
      // "{}}" wrapped: the wrapper closes at the second brace and the third is never read.
      {"n_structure_object_followed_by_closing_object.json", Expect::kRead},
  };
  return table;
}

struct Sample {
  std::string name;
  std::string bytes;
};

std::vector<Sample> samples() {
  std::vector<Sample> out;
  const std::filesystem::path dir = std::filesystem::path(QL4271_TESTDATA_DIR) / "json-parsing";
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() != ".json") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    out.push_back({name, std::string(std::istreambuf_iterator<char>(in), {})});
  }
  std::sort(out.begin(), out.end(),
            [](const Sample& a, const Sample& b) { return a.name < b.name; });
  return out;
}

Expect expectationFor(const std::string& name) {
  const auto found = decided().find(name);
  if (found != decided().end()) return found->second;
  return name[0] == 'y' ? Expect::kRead : Expect::kFail;
}

TEST(JsonConformanceTest, EveryFileGivesTheOutcomeOfTheRules) {
  const std::vector<Sample> all = samples();
  ASSERT_GT(all.size(), 300u);
  for (const Sample& sample : all) {
    if (sample.name[0] == 'i') {
      EXPECT_TRUE(decided().count(sample.name)) << sample.name << " has no recorded outcome";
    }
    const std::string text = "{\"v\":" + decodeUtf8Lossy(sample.bytes) + "}";
    std::unique_ptr<SafeMap> record;
    bool read = true;
    try {
      record = SafeMap::fromJson(text);
    } catch (const Failure&) {
      read = false;
    }
    EXPECT_EQ(read, expectationFor(sample.name) == Expect::kRead) << sample.name;
    if (!read) continue;
    ASSERT_NE(record, nullptr) << sample.name;
    // What was read writes out and reads back to the same text.
    const std::string written = record->toJson();
    EXPECT_EQ(SafeMap::fromJson(written)->toJson(), written) << sample.name;
  }
}

TEST(JsonConformanceTest, RawBytesNeverBreakTheReader) {
  // The tool always decodes first, but the reader must also survive undecoded bytes.
  for (const Sample& sample : samples()) {
    try {
      const auto record = SafeMap::fromJson("{\"v\":" + sample.bytes + "}");
      if (record) {
        const std::string written = record->toJson();
        EXPECT_EQ(SafeMap::fromJson(written)->toJson(), written) << sample.name;
      }
    } catch (const Failure&) {
    }
  }
}

}  // namespace
}  // namespace ql
