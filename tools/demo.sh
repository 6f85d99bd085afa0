#!/usr/bin/env bash
# Quick start: installs what the build needs, builds getsn4271, starts the mock of the maker's
# service on a free loopback port, runs the tool once against it with the carried module
# simulator, shows the result line and the exit status, and stops the service.
# Usage: tools/demo.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh base
build=${1:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target getsn4271 >/dev/null

# Staging directories stay behind after every run; keep the demo's apart from the system's.
demo_tmp=$(mktemp -d)

# The mock prints its port on its first line; it also stops by itself after a minute idle.
python3 tools/mock_service/mock_service.py --idle-timeout 60 \
  </dev/null >"$demo_tmp/port.txt" 2>"$demo_tmp/service.log" &
service_pid=$!
trap 'kill "$service_pid" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  [[ -s "$demo_tmp/port.txt" ]] && break
  sleep 0.1
done
port=$(head -n 1 "$demo_tmp/port.txt")
[[ -n "$port" ]] || { echo "demo: the mock service did not start" >&2; exit 1; }
echo "== mock service on 127.0.0.1:$port (pid $service_pid)"

echo "== getsn4271 -server=127.0.0.1:$port (staging under $demo_tmp)"
set +e
TMPDIR=$demo_tmp "$build/getsn4271" "-server=127.0.0.1:$port" >"$demo_tmp/result.txt"
status=$?
set -e
echo "== result line"
cat "$demo_tmp/result.txt"
echo "== exit status: $status"

kill "$service_pid"
wait "$service_pid" 2>/dev/null || true
trap - EXIT
echo "== mock service stopped"
