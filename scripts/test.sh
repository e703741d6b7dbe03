#!/usr/bin/env bash
# Runs the whole test suite: installs what is missing, builds the normal tree
# and the AddressSanitizer + UndefinedBehaviorSanitizer tree, and runs CTest
# in both. Exits non-zero on any failure.
#
#   scripts/test.sh          both trees
#   scripts/test.sh normal   only build/
#   scripts/test.sh asan     only build-asan/
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
flavours=("$@")
[ ${#flavours[@]} -gt 0 ] || flavours=(normal asan)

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
  (cd "$top/$dir" && ctest --output-on-failure -j "$jobs" --timeout 300)
done
