#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need (only the missing
# ones), then configures and builds the tree. Idempotent and quiet when all is
# in place.
#
#   scripts/setup.sh            normal build in build/
#   scripts/setup.sh asan       AddressSanitizer + UBSan build in build-asan/
#   scripts/setup.sh tsan       ThreadSanitizer build in build-tsan/
#   scripts/setup.sh deps       only install the packages
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
flavour=${1:-normal}

packages=(
  build-essential cmake pkg-config
  libpugixml-dev libboost-dev nettle-dev
  libgtest-dev libgmock-dev libbenchmark-dev libsqlite3-dev
  libcli11-dev nlohmann-json3-dev
  clang-14 libclang-rt-14-dev
  dpkg-dev file  # cpack (DEB): dpkg-shlibdeps, and file to find the ELF files
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  if ! "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null 2>&1; then
    "${sudo_cmd[@]}" apt-get update -qq >/dev/null
    "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
  fi
fi

[ "$flavour" = deps ] && exit 0

jobs=$(nproc 2>/dev/null || echo 2)
case "$flavour" in
  normal) dir=build;      opts=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  asan)   dir=build-asan; opts=(-DCMAKE_BUILD_TYPE=Debug -DORVA_SANITIZE=address) ;;
  tsan)   dir=build-tsan; opts=(-DCMAKE_BUILD_TYPE=Debug -DORVA_SANITIZE=thread) ;;
  *) echo "setup: unknown build flavour '$flavour' (normal, asan, tsan)" >&2; exit 2 ;;
esac

if [ ! -f "$top/$dir/CMakeCache.txt" ]; then
  cmake -S "$top" -B "$top/$dir" "${opts[@]}" >/dev/null
fi
cmake --build "$top/$dir" -j "$jobs" -- --no-print-directory 2>&1 | grep -v -E '^\[ *[0-9]+%\]|^(Consolidate|Scanning|Built target)' || true
# grep ate the exit status; ask make once more so a broken build fails here.
cmake --build "$top/$dir" -j "$jobs" >/dev/null
