#!/usr/bin/env bash
# Runs the whole test suite: installs what is missing, builds the normal tree
# and the AddressSanitizer + UndefinedBehaviorSanitizer tree and runs every
# test in both, then builds the ThreadSanitizer tree and runs the concurrency
# tests there. Exits non-zero on any failure.
#
#   scripts/test.sh          all three
#   scripts/test.sh normal   only build/
#   scripts/test.sh asan     only build-asan/
#   scripts/test.sh tsan     only build-tsan/ (concurrency tests)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
flavours=("$@")
[ ${#flavours[@]} -gt 0 ] || flavours=(normal asan tsan)

for f in "${flavours[@]}"; do
  case "$f" in
    normal) dir=build ;;
    asan) dir=build-asan ;;
    tsan) dir=build-tsan ;;
    *) echo "test: unknown flavour '$f'" >&2; exit 2 ;;
  esac
  echo "== $f build"
  "$top/scripts/setup.sh" "$f"
  echo "== $f tests"
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
  export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
  filter=()
  [ "$f" = tsan ] && filter=(-R 'Concurrency|Concurrent')
  (cd "$top/$dir" && ctest --output-on-failure -j "$jobs" --timeout 300 "${filter[@]}")
done
