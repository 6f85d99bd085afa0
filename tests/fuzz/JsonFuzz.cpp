// Fuzz target for the record's JSON reader: any bytes must be read or refused without a
// crash, hang or leak, and whatever is read must write out, read back and write the same text
// again. Built for libFuzzer, and as a plain program that replays the seed corpus.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "Failure.h"
#include "SafeMap.h"
#include "TextCodec.h"

namespace {

void fail(const char* what, const std::string& text) {
  std::fprintf(stderr, "%s\n%s\n", what, text.c_str());
  std::abort();
}

void checkRoundTrip(std::string_view text) {
  std::unique_ptr<ql::SafeMap> record;
  try {
    record = ql::SafeMap::fromJson(text);
  } catch (const ql::Failure&) {
    return;  // refused: the only other acceptable outcome
  }
  if (!record) return;
  std::string written;
  try {
    written = record->toJson();
  } catch (const ql::Failure& f) {
    fail("an accepted record could not be written", f.what());
  }
  std::unique_ptr<ql::SafeMap> again;
  try {
    again = ql::SafeMap::fromJson(written);
  } catch (const ql::Failure& f) {
    fail("the written text does not read back", written + "\n" + f.what());
  }
  if (!again) fail("the written text read back as null", written);
  if (again->toJson() != written) fail("the written text changed on a second round", written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  checkRoundTrip(bytes);                        // raw bytes, as a careless caller might pass
  checkRoundTrip(ql::decodeUtf8Lossy(bytes));  // decoded text, as the tool passes
  return 0;
}
