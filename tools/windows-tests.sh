#!/usr/bin/env bash
# Cross-builds the tool and its tests for 64-bit Windows with MinGW-w64 and runs the whole
# suite under Wine, in a Wine prefix of its own that is removed afterwards.
# Usage: tools/windows-tests.sh [build-dir] [extra cmake arguments...]   (default: build-win)
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh base windows
build=${1:-build-win}
shift || true

# A fresh prefix for every run, so no earlier run, and no user's own prefix, is touched: the
# tests add their own CA to this prefix's root store.
export WINEPREFIX
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/ql4271-wine.XXXXXX")
export WINEDEBUG=-all LANG=C.UTF-8
# Wine's .NET and HTML engines are never needed, and installing them at start-up would ask
# for downloads.
export WINEDLLOVERRIDES="mscoree=d;mshtml=d"
wine=/usr/lib/wine/wine64
[[ -x $wine ]] || wine=$(command -v wine)

cleanup() {
  wineserver -k </dev/null >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT

started=$(date +%s)
# The server first, then the prefix's start-up, one after the other and with every stream
# redirected: a first run started by a test would otherwise make that test wait for seconds,
# or hang on a terminal that no one reads.
wineserver -p </dev/null >/dev/null 2>&1
wineboot -i </dev/null >/dev/null 2>&1
# Without this a crashing program opens Wine's debugger, which waits, and the test can even
# report success.
"$wine" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
  /v Debugger /t REG_SZ /d false /f </dev/null >/dev/null 2>&1
echo "windows-tests: Wine prefix ready in $(($(date +%s) - started)) s" >&2

cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQL4271_DEVELOP=ON "$@"
cmake --build "$build" -j "$(nproc)"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
echo "windows-tests: done in $(($(date +%s) - started)) s" >&2
