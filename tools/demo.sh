#!/usr/bin/env bash
# Quick start: installs what the build needs, builds getsn4271 and runs it once with the
# carried module simulator, showing the result line and the exit status.
# Usage: tools/demo.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh base
build=${1:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target getsn4271 >/dev/null

# Staging directories stay behind after every run; keep the demo's apart from the system's.
demo_tmp=$(mktemp -d)
echo "== getsn4271 (staging under $demo_tmp)"
set +e
TMPDIR=$demo_tmp "$build/getsn4271" >"$demo_tmp/result.txt"
status=$?
set -e
echo "== result line"
cat "$demo_tmp/result.txt"
echo "== exit status: $status"
