#!/usr/bin/env bash
# Sets up a fresh machine, builds the tool and runs every test.
# Usage: tools/run-tests.sh [build-dir] [extra cmake arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh base
build=${1:-build}
shift || true
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQL4271_DEVELOP=ON "$@"
cmake --build "$build" -j "$(nproc)"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
