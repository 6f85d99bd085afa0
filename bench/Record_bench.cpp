// The record's costs side by side with their baselines: JSON reading and writing against
// nlohmann::json on the same text, and putAll against std::unordered_map inserts. tools/bench.sh
// turns each pair into a ratio.
#include <benchmark/benchmark.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "BenchData.h"
#include "SafeMap.h"

namespace ql::bench {
namespace {

constexpr std::size_t kReplyBytes = 20 * 1000 * 1000;

// Built on the first call and then shared by both JSON benchmarks. They call it ahead of their
// timing loops, so generating the text is not measured.
const std::string& replyText() {
  static const std::string text = replyJson(kReplyBytes);
  return text;
}

// The record and the output string are locals of the loop body, so freeing them is timed along
// with parsing and writing. The text is a JSON object, which is why the record is used without a
// null test.
void BM_JsonRoundTrip(benchmark::State& state) {
  const std::string& text = replyText();
  for (auto _ : state) {
    std::unique_ptr<SafeMap> record = SafeMap::fromJson(text);
    std::string out = record->toJson();
    benchmark::DoNotOptimize(out.data());
  }
  // Counts the input once per iteration, although each iteration both reads and writes about that
  // much. The baseline counts the same way, so the two rates compare directly.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_JsonRoundTrip)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

void BM_NlohmannRoundTrip(benchmark::State& state) {
  const std::string& text = replyText();
  for (auto _ : state) {
    nlohmann::json value = nlohmann::json::parse(text);
    std::string out = value.dump();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
// Same unit, minimum time and wall clock as the SafeMap run; a change to one belongs in both, or
// the ratio loses its meaning.
BENCHMARK(BM_NlohmannRoundTrip)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// The merge source is built once; each iteration merges it into a new, empty record, the way
// the job merges a reply, and frees the result.
std::unique_ptr<SafeMap> sourceRecord(const std::vector<std::string>& keys) {
  auto source = std::make_unique<SafeMap>();
  for (const std::string& key : keys) source->put(key, Value(key));
  return source;
}

// The source is built before the loop and stays untimed. `keys` may be a temporary of the caller,
// since it is needed only until this call returns.
void runPutAll(benchmark::State& state, const std::vector<std::string>& keys) {
  const std::unique_ptr<SafeMap> source = sourceRecord(keys);
  for (auto _ : state) {
    // Declared inside the loop so that each merge starts empty, with growth and destruction
    // included in the time.
    SafeMap target;
    target.putAll(source.get());
    benchmark::DoNotOptimize(target.size());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * keys.size()));
}

void BM_PutAllMillion(benchmark::State& state) { runPutAll(state, ordinaryKeys(1000000)); }
BENCHMARK(BM_PutAllMillion)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

void BM_UnorderedMapMillion(benchmark::State& state) {
  std::vector<std::pair<std::string, Value>> entries;
  // Copied into a flat vector up front, so the timed loop neither builds keys nor walks another
  // hash table. Each value equals its key, as in sourceRecord.
  for (const std::string& key : ordinaryKeys(1000000)) entries.emplace_back(key, Value(key));
  for (auto _ : state) {
    // Left without a reserve, so rehashing while it grows is part of the baseline's cost.
    std::unordered_map<std::string, Value> target;
    for (const auto& [key, value] : entries) target.insert_or_assign(key, value);
    benchmark::DoNotOptimize(target.size());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * entries.size()));
}
BENCHMARK(BM_UnorderedMapMillion)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

void BM_PutAllOrdinary100k(benchmark::State& state) { runPutAll(state, ordinaryKeys(100000)); }
BENCHMARK(BM_PutAllOrdinary100k)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

// 100000 is below 2^20, so the colliding keys are all distinct and the final size matches the
// ordinary run. They are 40 characters long against at most 8 for "key99999", so the gap between
// the two runs includes key length as well as collisions.
void BM_PutAllColliding100k(benchmark::State& state) { runPutAll(state, collidingKeys(100000)); }
BENCHMARK(BM_PutAllColliding100k)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

}  // namespace
}  // namespace ql::bench
