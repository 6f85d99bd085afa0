#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, and only those that are
# missing. Usage: tools/install-deps.sh [base|fuzz|bench|windows]...  (default: base)
set -euo pipefail

declare -A groups=(
  [base]="cmake make g++ libgtest-dev libgmock-dev libcurl4-openssl-dev zlib1g-dev openssl ca-certificates python3 curl"
  [fuzz]="clang libclang-rt-14-dev"
  [bench]="libbenchmark-dev nlohmann-json3-dev hyperfine time"
  [windows]="g++-mingw-w64-x86-64 wine wine64 libgnutls30 libz-mingw-w64-dev googletest"
)

# Wine has only been tried here together with its recommended packages, so that group keeps
# them; the other groups need none.
with_recommends=" windows "

wanted=()
recommends=""
for group in "${@:-base}"; do
  [[ -n "${groups[$group]+x}" ]] || { echo "install-deps: unknown group '$group'" >&2; exit 2; }
  for pkg in ${groups[$group]}; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || wanted+=("$pkg")
  done
  [[ $with_recommends == *" $group "* ]] && recommends="yes"
done

if ((${#wanted[@]})); then
  echo "install-deps: installing ${wanted[*]}" >&2
  sudo=""
  [[ $(id -u) -eq 0 ]] || sudo="sudo"
  $sudo apt-get update -qq </dev/null
  flags=(-y -qq)
  [[ -n $recommends ]] || flags+=(--no-install-recommends)
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install "${flags[@]}" "${wanted[@]}" </dev/null
fi
