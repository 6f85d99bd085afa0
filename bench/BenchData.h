// Deterministic inputs shared by the benchmarks, so that every run and every contender sees
// exactly the same bytes and keys.
//
// Threads: pure functions; any thread.
#ifndef QL4271_BENCH_BENCHDATA_H_
#define QL4271_BENCH_BENCHDATA_H_

#include <cstddef>
#include <string>
#include <vector>

namespace ql::bench {

// A JSON object text of at least `min_bytes` bytes shaped like a large service reply: nested
// objects, arrays, integers of every width, doubles, booleans, nulls, and strings with escapes
// and non-ASCII characters. The same `min_bytes` always gives the same text.
std::string replyJson(std::size_t min_bytes);

// `count` distinct keys of the form "key<n>".
std::vector<std::string> ordinaryKeys(std::size_t count);

// `count` distinct keys (count <= 2^20) that all share one 31*h+u hash, built from the blocks
// "Aa" and "BB", which hash alike.
std::vector<std::string> collidingKeys(std::size_t count);

}  // namespace ql::bench

#endif  // QL4271_BENCH_BENCHDATA_H_
