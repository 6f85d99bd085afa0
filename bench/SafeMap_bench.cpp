// Merging a reply of many keys that share one hash code must stay within a small factor of
// merging as many ordinary keys: the colliding keys land in tree buckets, not in one long
// chain.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "BenchData.h"
#include "HashMap.h"
#include "SafeMap.h"

namespace {

constexpr std::size_t kKeys = 100000;
constexpr std::size_t kKeyLength = 40;  // the length of the colliding keys

// Keys of the same length whose hash codes differ.
std::vector<std::string> ordinaryKeys() {
  std::vector<std::string> keys;
  keys.reserve(kKeys);
  for (std::size_t i = 0; i < kKeys; ++i) {
    std::string key = "key" + std::to_string(i);
    key.resize(kKeyLength, '_');
    keys.push_back(key);
  }
  return keys;
}

std::unique_ptr<ql::SafeMap> reply(const std::vector<std::string>& keys) {
  auto map = std::make_unique<ql::SafeMap>();
  for (const std::string& key : keys) map->put(key, ql::Value("v"));
  return map;
}

void mergeInto(benchmark::State& state, const ql::SafeMap& source) {
  for (auto _ : state) {
    ql::SafeMap record("status", "failed",
                       {"msg", "", "sn", "", "hwver", "", "fwver", "", "curravail", ""});
    record.putAll(&source);
    benchmark::DoNotOptimize(record.size());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kKeys));
}

void BM_PutAllCollidingKeys(benchmark::State& state) {
  static const auto source = reply(ql::bench::collidingKeys(kKeys));
  mergeInto(state, *source);
}

void BM_PutAllOrdinaryKeys(benchmark::State& state) {
  static const auto source = reply(ordinaryKeys());
  mergeInto(state, *source);
}

BENCHMARK(BM_PutAllCollidingKeys)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PutAllOrdinaryKeys)->Unit(benchmark::kMillisecond);

}  // namespace
