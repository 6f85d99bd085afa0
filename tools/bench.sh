#!/usr/bin/env bash
# Runs every benchmark beside its baseline, measured in the same run, and prints one table:
# each figure as a ratio against its baseline (medians of the timed runs), with its goal and
# whether it is met.
# Builds in Release with the benchmarks (QL4271_BENCH) in its own build folder.
# Usage: tools/bench.sh [build-dir]    (default: build-bench; takes about a minute)
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh base bench
build=${1:-build-bench}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQL4271_BENCH=ON -DQL4271_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target getsn4271 module_sim ql4271_bench >/dev/null

work=$(mktemp -d)
service_pid=""
cleanup() {
  if [[ -n $service_pid ]]; then kill "$service_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# The mock service on a loopback port that the OS picks; it also stops by itself when idle.
python3 tools/mock_service/mock_service.py --idle-timeout 300 >"$work/port" 2>"$work/service.log" &
service_pid=$!
for _ in $(seq 100); do [[ -s $work/port ]] && break; sleep 0.1; done
port=$(head -n 1 "$work/port")
[[ -n $port ]] || { echo "bench: the mock service did not start" >&2; exit 1; }
url="http://127.0.0.1:$port/tsw/QL4271GetSNMeta?sn=0X4271A5C3"
tool=$PWD/$build/getsn4271
sim=$PWD/$build/module_sim
# Every run leaves its staging directory behind; keep them in the scratch folder.
export TMPDIR=$work
mkdir -p "$work/staging"

echo "== whole run vs the simulator and one curl" >&2
"$tool" "-server=127.0.0.1:$port" 2>/dev/null | grep -q '"status":"ok"' ||
  { echo "bench: getsn4271 did not succeed against the mock service" >&2; exit 1; }
hyperfine --style basic --warmup 5 --min-runs 40 --export-json "$work/run.json" \
  -n getsn4271 "'$tool' -server=127.0.0.1:$port >/dev/null 2>&1" \
  -n pipeline "'$sim' -s >/dev/null; curl -s '$url' >/dev/null" >&2

echo "== 200 MB of tool output: the whole run vs cat through a pipe, and peak memory" >&2
python3 - "$work/output.bin" <<'PY'
import sys
# Lines of 10 to 150 bytes with CRLF, LF and lone CR ends, "dev board" and windows-1252
# bytes, cut into a 1 MB block that is written 200 times.
pieces = [b"Reading block of the dev board", b"caf\xe9 \x80 \x81 \x9f", b"status ok",
          b"x" * 120, b"dev board dev board", b"FXCore assembler output line"]
ends = [b"\r\n", b"\r\n", b"\n", b"\r"]
block = bytearray()
i = 0
while len(block) < 1 << 20:
    block += b"%08d " % i + pieces[i % len(pieces)] * (1 + i % 3) + ends[i % len(ends)]
    i += 1
with open(sys.argv[1], "wb") as out:
    for _ in range(200):
        out.write(block[: 1 << 20])
PY
printf 'serial\nout-file %s\n' "$work/output.bin" >"$work/flood.scenario"
export QL4271_SIM_SCENARIO=$work/flood.scenario
"$tool" "-server=127.0.0.1:$port" 2>/dev/null | grep -q '"status":"ok"' ||
  { echo "bench: the 200 MB run did not succeed" >&2; exit 1; }
hyperfine --style basic --warmup 1 --runs 10 --export-json "$work/reader.json" \
  -n getsn4271 "'$tool' -server=127.0.0.1:$port >/dev/null 2>&1" \
  -n cat "'$sim' -s | cat >/dev/null" >&2
/usr/bin/time -f '%M' -o "$work/maxrss" "$tool" "-server=127.0.0.1:$port" >/dev/null 2>&1
unset QL4271_SIM_SCENARIO

echo "== record benchmarks" >&2
"$build/bench/ql4271_bench" --benchmark_out="$work/record.json" --benchmark_out_format=json >&2

python3 - "$work" "$(stat -c %s "$work/output.bin")" <<'PY'
import json, sys
work, output_size = sys.argv[1], int(sys.argv[2])

def hyperfine(name):
    results = json.load(open(f"{work}/{name}.json"))["results"]
    return [r["median"] for r in results]

bench = {b["name"].split("/")[0]: b["real_time"]
         for b in json.load(open(f"{work}/record.json"))["benchmarks"]}
run, pipeline = hyperfine("run")
reader, cat = hyperfine("reader")
maxrss = int(open(f"{work}/maxrss").read().split()[-1]) * 1024

rows = [
    ("whole run vs simulator + curl (time)", run / pipeline, "<=", 1.3),
    ("fromJson+toJson 20 MB vs nlohmann (throughput)",
     bench["BM_NlohmannRoundTrip"] / bench["BM_JsonRoundTrip"], ">=", 1.0),
    ("reader on 200 MB vs cat through a pipe (time)", reader / cat, "<=", 3.0),
    ("peak memory, 200 MB run vs output size", maxrss / output_size, "<=", 2.0),
    ("putAll 1,000,000 keys vs unordered_map (time)",
     bench["BM_PutAllMillion"] / bench["BM_UnorderedMapMillion"], "<=", 2.0),
    ("putAll 100,000 colliding vs ordinary keys (time)",
     bench["BM_PutAllColliding100k"] / bench["BM_PutAllOrdinary100k"], "<=", 10.0),
]
print(f"{'figure':<50} {'ratio':>7}  {'goal':<7} result")
for name, ratio, sense, goal in rows:
    met = ratio <= goal if sense == "<=" else ratio >= goal
    print(f"{name:<50} {ratio:7.2f}  {sense} {goal:<4} {'pass' if met else 'MISS'}")
print(f"\n(whole run {run*1000:.1f} ms vs {pipeline*1000:.1f} ms; 200 MB run {reader:.2f} s vs "
      f"{cat:.2f} s; peak {maxrss/2**20:.0f} MiB for {output_size/2**20:.0f} MiB)")
PY
