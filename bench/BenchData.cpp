/*
 * Builds benchmark inputs from the arguments and fixed constants alone. For the JSON text,
 * replyJson owns one generator and one output string and hands both down through the record,
 * string and number helpers, which append in place. Those helpers share the generator's state, so
 * adding, dropping or reordering a single draw shifts the random choices made after it. The key
 * builders use no generator and derive each key from its index.
 */
#include "BenchData.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ql::bench {
namespace {

// A small fixed-seed generator: the text must not depend on the standard library's engines.
class Lcg {
 public:
  // The product wraps modulo 2^64. The low bits of such a generator repeat after short periods, so
  // the shift keeps the top 31 bits: results run from 0 to 2147483647.
  std::uint32_t next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(state_ >> 33);
  }
  // Gives 0 to n - 1; n must not be 0.
  std::uint32_t below(std::uint32_t n) { return next() % n; }

 private:
  std::uint64_t state_ = 0x4271;
};

// Entries are already in JSON's escaped form and go between the quotes unchanged, so a bare quote
// or backslash in a new entry would break the whole text.
const char* const kWords[] = {"module",
                              "serial",
                              "firmware",
                              "hardware",
                              "board",
                              "QL4271",
                              "Tamsenor",
                              "available",
                              "r\\u00e9vision",
                              "caf\xc3\xa9",
                              "line\\nbreak",
                              "tab\\tstop",
                              "quote\\\"d",
                              "back\\\\slash",
                              "\\u0001ctl",
                              "\xe2\x82\xac"
                              "uro",
                              "\\ud83d\\ude00",
                              "a\\/b"};

void appendString(Lcg* rng, std::string* out) {
  out->push_back('"');
  const std::uint32_t words = 1 + rng->below(6);
  for (std::uint32_t i = 0; i < words; ++i) {
    if (i > 0) out->push_back(' ');
    out->append(kWords[rng->below(sizeof kWords / sizeof kWords[0])]);
  }
  out->push_back('"');
}

void appendNumber(Lcg* rng, std::string* out) {
  switch (rng->below(5)) {
    case 0:
      out->append(std::to_string(rng->below(1000)));
      break;
    case 1:
      // Two draws written back to back make up to 20 digits, which can pass the int64 range:
      // 2147483647 twice gives -21474836472147483647.
      out->push_back('-');
      out->append(std::to_string(rng->next()));
      out->append(std::to_string(rng->next()));
      break;
    case 2:
      out->append(std::to_string(rng->next()));
      out->push_back('.');
      out->append(std::to_string(rng->below(100000)));
      break;
    case 3:
      out->append(std::to_string(rng->below(100)));
      out->push_back('.');
      out->append(std::to_string(rng->below(1000)));
      // The exponent goes no lower than -299, so the smallest nonzero value, 0.1e-299, is still a
      // normal double.
      out->append("e-");
      out->append(std::to_string(rng->below(300)));
      break;
    default:
      out->append("123456789012345678901234567890");
      break;
  }
}

void appendRecord(Lcg* rng, std::size_t index, std::string* out) {
  out->append("{\"id\":" + std::to_string(index) + ",\"name\":");
  appendString(rng, out);
  out->append(",\"ratio\":");
  appendNumber(rng, out);
  out->append(",\"tags\":[");
  const std::uint32_t tags = rng->below(5);
  for (std::uint32_t i = 0; i < tags; ++i) {
    if (i > 0) out->push_back(',');
    appendString(rng, out);
  }
  out->append("],\"detail\":{\"hwver\":");
  appendString(rng, out);
  out->append(",\"fwver\":");
  appendNumber(rng, out);
  out->append(",\"curravail\":");
  out->append(rng->below(2) ? "true" : "false");
  out->append(",\"extra\":null,\"levels\":[[1,2,[3,{\"deep\":[4.5,-0,\"x\"]}]],{}]}}");
}

}  // namespace

std::string replyJson(std::size_t min_bytes) {
  Lcg rng;
  std::string out = "{\"sn\":\"0X1A2B3C4D\",\"status\":\"x\"";
  out.reserve(min_bytes + 4096);
  // The size is tested only between blocks, so the text can overshoot by most of a block; with
  // min_bytes 0 only the two leading members are written.
  for (std::size_t block = 0; out.size() < min_bytes; ++block) {
    out.append(",\"block" + std::to_string(block) + "\":[");
    for (std::size_t i = 0; i < 100; ++i) {
      if (i > 0) out.push_back(',');
      // Ids run on across blocks: block 3, record 7 gets id 307.
      appendRecord(&rng, block * 100 + i, &out);
    }
    out.push_back(']');
  }
  out.push_back('}');
  return out;
}

std::vector<std::string> ordinaryKeys(std::size_t count) {
  std::vector<std::string> keys;
  keys.reserve(count);
  for (std::size_t i = 0; i < count; ++i) keys.push_back("key" + std::to_string(i));
  return keys;
}

std::vector<std::string> collidingKeys(std::size_t count) {
  std::vector<std::string> keys;
  keys.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::string key;
    // "Aa" gives 31*65+97 = 2112 and "BB" gives 31*66+66 = 2112, so swapping one for the other
    // leaves the hash unchanged. Twenty bits make 40 characters; index 5 (binary 101) ends in
    // "BBAaBB".
    for (int bit = 19; bit >= 0; --bit) key += ((i >> bit) & 1) != 0 ? "BB" : "Aa";
    keys.push_back(std::move(key));
  }
  return keys;
}

}  // namespace ql::bench
