#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ and runs each one
# for a while on its seed corpus.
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
for t in "$top"/build-fuzz/bin/fuzz/*_fuzz; do
  name=$(basename "$t" _fuzz)
  corpus="$top/fuzz/$name/corpus"
  work=$(mktemp -d)
  cp -r "$corpus"/. "$work"/ 2>/dev/null || true
  echo "== $name ($secs s)"
  "$t" -max_total_time="$secs" -print_final_stats=1 "$work" 2>&1 | tail -n 3
done
