#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ and runs each one
# for a while on a copy of its seed corpus. Inputs that crash a target are
# kept in build-fuzz/findings/<target>/ (absolute, since some targets work in
# a folder of their own); every target runs even when an earlier one failed,
# and the script fails when any did.
#
#   scripts/fuzz.sh [seconds-per-target]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
secs=${1:-30}
"$top/scripts/setup.sh" deps
if [ ! -f "$top/build-fuzz/CMakeCache.txt" ]; then
  CC=clang-14 CXX=clang++-14 cmake -S "$top" -B "$top/build-fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DORVA_BUILD_FUZZ=ON -DORVA_BUILD_TESTS=OFF -DORVA_BUILD_BENCH=OFF >/dev/null
fi
targets=()
for d in "$top"/fuzz/*/; do targets+=("$(basename "$d")_fuzz"); done
cmake --build "$top/build-fuzz" -j "$(nproc)" --target "${targets[@]}" >/dev/null
failed=()
for t in "${targets[@]}"; do
  name=${t%_fuzz}
  corpus="$top/fuzz/$name/corpus"
  findings="$top/build-fuzz/findings/$name"
  mkdir -p "$findings"
  work=$(mktemp -d)
  cp -r "$corpus"/. "$work"/ 2>/dev/null || true
  echo "== $name ($secs s)"
  log="$work.log"
  if "$top/build-fuzz/bin/fuzz/$t" -max_total_time="$secs" -print_final_stats=1 \
       -artifact_prefix="$findings/" "$work" >"$log" 2>&1; then
    grep -E '^#[0-9]+[[:space:]]+DONE|^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' "$log" || true
  else
    failed+=("$name")
    grep -E 'ERROR|SUMMARY|Test unit written to' "$log" || tail -n 20 "$log"
  fi
  rm -rf "$work" "$log"
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: failed: ${failed[*]} (inputs in $top/build-fuzz/findings/)" >&2
  exit 1
fi
