// Fuzz target for the stream reader's decoding and line splitting: whatever the bytes and
// wherever the reads cut them, the lines must be the ones a single whole read gives, each a
// well-formed UTF-8 text without a line end in it. Built for libFuzzer, and as a plain program
// that replays the seed corpus.
//
// Input layout: the first byte n (mod 16) says how many of the next bytes give read sizes
// (each 1 to 256, used in turn); the remaining bytes are the stream.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "AsyncStreamReader.h"
#include "TextCodec.h"

namespace {

using Lines = std::vector<std::string>;

void fail(const char* what, std::size_t index) {
  std::fprintf(stderr, "%s (line %zu)\n", what, index);
  std::abort();
}

Lines readInCuts(std::string_view stream, const std::vector<std::size_t>& cuts) {
  ql::LineDecoder decoder;
  ql::LineList lines;
  std::size_t next_cut = 0;
  for (std::size_t pos = 0; pos < stream.size();) {
    const std::size_t size = cuts.empty() ? stream.size() : cuts[next_cut++ % cuts.size()];
    decoder.feed(stream.substr(pos, size), &lines);
    pos += size;
  }
  decoder.finish(&lines);
  return lines.toVector();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (input.empty()) return 0;
  std::size_t cut_count = static_cast<unsigned char>(input[0]) % 16;
  if (cut_count + 1 > input.size()) cut_count = input.size() - 1;
  std::vector<std::size_t> cuts;
  for (std::size_t i = 1; i <= cut_count; ++i) {
    cuts.push_back(1 + static_cast<unsigned char>(input[i]));
  }
  const std::string_view stream = input.substr(cut_count + 1);

  const Lines whole = readInCuts(stream, {});
  const Lines cut = readInCuts(stream, cuts);
  const Lines bytewise = readInCuts(stream, {1});
  if (cut != whole) fail("reads cut elsewhere gave other lines", cut.size());
  if (bytewise != whole) fail("byte-by-byte reads gave other lines", bytewise.size());
  for (std::size_t i = 0; i < whole.size(); ++i) {
    if (whole[i].find_first_of("\r\n") != std::string::npos) fail("a line holds a line end", i);
    if (ql::decodeUtf8Lossy(whole[i]) != whole[i]) fail("a line is not well-formed UTF-8", i);
  }
  return 0;
}
