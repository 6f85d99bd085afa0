// Fuzz target for the command-line options: any words (the input split at NUL bytes) must
// give a record without a failure, and the same record as a plain model of the rules: one
// leading "-" dropped after a space is appended, split at "=", the key alone, key and value,
// or both empty for two or more "=", each trimmed of characters up to U+0020, last word wins.
// Built for libFuzzer, and as a plain program that replays the seed corpus.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "SafeMap.h"
#include "Util.h"

namespace {

std::string trimmed(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 0x20) --end;
  return std::string(text.substr(begin, end - begin));
}

std::map<std::string, std::string> model(const std::vector<std::string>& words) {
  std::map<std::string, std::string> options;
  for (const std::string& word : words) {
    std::string text = word + " ";
    if (text[0] == '-') text.erase(0, 1);
    std::vector<std::string> pieces(1);
    for (const char c : text) {
      if (c == '=') {
        pieces.emplace_back();
      } else {
        pieces.back() += c;
      }
    }
    std::string key, value;
    if (pieces.size() == 1) key = pieces[0];
    if (pieces.size() == 2) {
      key = pieces[0];
      value = pieces[1];
    }
    options[trimmed(key)] = trimmed(value);
  }
  return options;
}

void fail(const char* what, const std::string& key) {
  std::fprintf(stderr, "%s: key \"%s\"\n", what, key.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> words;
  if (!input.empty()) {
    words.emplace_back();
    for (const char c : input) {
      if (c == '\0') {
        words.emplace_back();
      } else {
        words.back() += c;
      }
    }
  }
  std::unique_ptr<ql::SafeMap> options;
  try {
    options = ql::Util::processArgs(words);
  } catch (...) {
    fail("processArgs raised a failure", "");
  }
  const std::map<std::string, std::string> expected = model(words);
  if (options->size() != static_cast<std::int32_t>(expected.size())) fail("entry count", "");
  for (const auto& [key, value] : expected) {
    if (!options->containsKey(ql::Value(key))) fail("missing key", key);
    if (options->getStr(key) != value) fail("wrong value", key);
  }
  return 0;
}
