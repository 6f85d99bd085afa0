#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (build-fuzz, with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a bounded time on its seed corpus.
# Usage: tools/run-fuzz.sh [seconds per target]   (default: $FUZZ_SECONDS or 60)
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh base fuzz
seconds=${1:-${FUZZ_SECONDS:-60}}
build=build-fuzz

CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQL4271_DEVELOP=ON -DQL4271_FUZZ=ON -DQL4271_TESTS=OFF -DQL4271_SANITIZE=address,undefined
cmake --build "$build" -j "$(nproc)" --target json_fuzz

# New inputs go to a corpus inside the build directory; the seed corpus stays as committed.
for target in json; do
  work="$build/fuzz-$target"
  mkdir -p "$work/corpus" "$work/artifacts"
  echo "== fuzzing $target for ${seconds}s"
  "$build/tests/fuzz/${target}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$work/artifacts/" \
    "$work/corpus" "tests/fuzz/corpus/$target" </dev/null
done
