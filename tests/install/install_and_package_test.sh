#!/usr/bin/env bash
# The install rules, the package files and the Debian package, end to end:
#
#  1. `cmake --install` into a temporary prefix, then the prefix is moved
#     (everything below must follow it): the exact file list, the copies of
#     the headers, the manual page and the completion, no build-tree path in
#     any RUNPATH, and every library the binaries load resolved inside the
#     prefix or the system.
#  2. The component_list example built against the moved prefix, once with
#     find_package and once with pkg-config, each build run on a sample
#     folder with the installed cfgrepo.
#  3. cpack: the .deb's control fields and file list; dpkg installs it into
#     an empty root of its own (as root or not), cfgrepo --version runs from
#     there, and dpkg removes it again, file by file.
#
#   install_and_package_test.sh BUILD_DIR SOURCE_DIR CMAKE CPACK GENERATOR C_COMPILER PKG_CONFIG VERSION
set -euo pipefail

build=$1 source=$2 cmake=$3 cpack=$4 generator=$5 cc=$6 pkg_config=$7 version=$8

work=$(mktemp -d "${TMPDIR:-/tmp}/orva-install-test-XXXXXX")
trap 'rm -rf "$work"' EXIT
# The tool's and the example's own defaults are under test, not a caller's.
unset ORVA_CFGREPO_PLUGIN PKG_CONFIG_PATH CMAKE_PREFIX_PATH

fail() { echo "FAILED: $*" >&2; exit 1; }
step() { echo "-- $*"; }

# ---- 1. cmake --install ----
step "cmake --install into a temporary prefix"
"$cmake" --install "$build" --prefix "$work/stage" >"$work/install.log" || fail "cmake --install: $(cat "$work/install.log")"
mv "$work/stage" "$work/prefix"
prefix=$work/prefix

expected_files='bin/cfgrepo
include/coreConfigRepository/ORVA_Context.h
include/coreConfigRepository/ORVA_Msg.h
include/coreConfigRepository/PrivateInterface.h
lib/cmake/coreConfigRepository/coreConfigRepositoryConfig.cmake
lib/cmake/coreConfigRepository/coreConfigRepositoryConfigVersion.cmake
lib/libcoreConfigRepository.so
lib/liborva_install.so
lib/liborva_log.so
lib/liborva_msg.so
lib/liborva_os.so
lib/pkgconfig/coreConfigRepository.pc
share/bash-completion/completions/cfgrepo
share/man/man1/cfgrepo.1.gz'
actual_files=$(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)
[ "$actual_files" = "$expected_files" ] || fail "installed files differ:
$(diff <(echo "$expected_files") <(echo "$actual_files") || true)"

for pair in \
  "include/coreConfigRepository/PrivateInterface.h:src/framework/core/coreConfigRepository/shell/PrivateInterface.h" \
  "include/coreConfigRepository/ORVA_Msg.h:src/platform/msg/include/ORVA_Msg.h" \
  "include/coreConfigRepository/ORVA_Context.h:src/common/include/ORVA_Context.h" \
  "share/bash-completion/completions/cfgrepo:tools/cfgrepo/completion/cfgrepo.bash"; do
  cmp -s "$prefix/${pair%%:*}" "$source/${pair#*:}" || fail "${pair%%:*} is not a copy of ${pair#*:}"
done
gzip -dc "$prefix/share/man/man1/cfgrepo.1.gz" | cmp -s - "$source/tools/cfgrepo/cfgrepo.1" ||
  fail "cfgrepo.1.gz does not hold tools/cfgrepo/cfgrepo.1"

for elf in "$prefix/bin/cfgrepo" "$prefix"/lib/*.so; do
  runpath=$(readelf -d "$elf" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
  case "$elf" in
    */bin/*) want='$ORIGIN/../lib' ;;
    *) want='$ORIGIN' ;;
  esac
  [ "$runpath" = "$want" ] || fail "$elf: RUNPATH '$runpath', expected '$want'"
  # Ours from the prefix, nothing missing.
  ldd "$elf" >"$work/ldd" || fail "ldd $elf"
  ! grep -q 'not found' "$work/ldd" || fail "$elf: $(grep 'not found' "$work/ldd")"
  ! grep -E 'lib(orva_[a-z]+|coreConfigRepository)\.so' "$work/ldd" | grep -vq "=> $prefix/" ||
    fail "$elf loads one of ours from outside the prefix: $(cat "$work/ldd")"
done

"$prefix/bin/cfgrepo" --version >"$work/version" || fail "installed cfgrepo --version failed"
grep -q "^cfgrepo $version " "$work/version" || fail "installed cfgrepo --version: $(cat "$work/version")"

# ---- 2. a sibling module's build against the prefix ----
example_src=$source/examples/component_list
sample=$example_src/sample

step "example built with find_package(coreConfigRepository)"
"$cmake" -S "$example_src" -B "$work/with-cmake" -G "$generator" -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release >"$work/cmake.log" 2>&1 ||
  fail "configuring the example: $(cat "$work/cmake.log")"
grep -q "coreConfigRepository_DIR:PATH=$prefix/lib/cmake/coreConfigRepository" "$work/with-cmake/CMakeCache.txt" ||
  fail "find_package did not take the package of the prefix: $(grep coreConfigRepository_DIR "$work/with-cmake/CMakeCache.txt")"
"$cmake" --build "$work/with-cmake" >"$work/build.log" 2>&1 || fail "building the example: $(cat "$work/build.log")"
grep -qi 'warning' "$work/build.log" && fail "the example builds with warnings: $(cat "$work/build.log")"
bash "$source/examples/component_list_test.sh" "$work/with-cmake/component_list" "$prefix/bin/cfgrepo" "$sample" >/dev/null

step "example built with pkg-config coreConfigRepository"
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
[ "$("$pkg_config" --modversion coreConfigRepository)" = "$version" ] || fail "pkg-config --modversion"
libdir=$("$pkg_config" --variable=libdir coreConfigRepository)
# Installed outside the loader's folders, a consumer names them itself.
# shellcheck disable=SC2046 # the flags are words
"$cc" -std=c11 -Wall -Wextra -pedantic -Werror -o "$work/with-pkg-config" "$example_src/component_list.c" \
  "$example_src/utf16_text.c" $("$pkg_config" --cflags --libs coreConfigRepository) -Wl,-rpath,"$libdir" \
  >"$work/cc.log" 2>&1 || fail "compiling the example: $(cat "$work/cc.log")"
unset PKG_CONFIG_PATH
bash "$source/examples/component_list_test.sh" "$work/with-pkg-config" "$prefix/bin/cfgrepo" "$sample" >/dev/null

# ---- 3. the Debian package ----
step "cpack"
# The project's package settings on the tree as it is built. cpack's own
# first step would run the build tool's preinstall target on the tree, that
# is a rebuild in the middle of a test run when a source changed since the
# build; so the tree's install script runs directly, as cpack runs it after
# that step: below the package prefix, stripped.
package_prefix=$(sed -n 's/^set(CPACK_PACKAGING_INSTALL_PREFIX "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
[ -n "$package_prefix" ] || fail "no CPACK_PACKAGING_INSTALL_PREFIX in $build/CPackConfig.cmake"
"$cpack" --config "$build/CPackConfig.cmake" -B "$work/package" -D CPACK_INSTALL_CMAKE_PROJECTS= \
  -D CPACK_INSTALL_SCRIPTS="$build/cmake_install.cmake" -D CPACK_INSTALL_PREFIX="$package_prefix" \
  -D CMAKE_INSTALL_DO_STRIP=1 >"$work/cpack.log" 2>&1 || fail "cpack: $(cat "$work/cpack.log")"
package_prefix=${package_prefix#/}
debs=("$work"/package/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single .deb: $(ls "$work/package")"
deb=${debs[0]}
arch=$(dpkg --print-architecture)
[ "$(basename "$deb")" = "orva-config-repository_${version}_${arch}.deb" ] || fail "package file $(basename "$deb")"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = orva-config-repository ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Description)" ] || fail "no Description"
# dpkg-shlibdeps ran: the system libraries the binaries link are named, and
# each is a package this machine has (our own libraries add none).
depends=$(field Depends)
depends_names=" $(sed 's/ *([^)]*)//g; s/,/ /g' <<<"$depends") "
for need in libc6 libstdc++6 libpugixml1v5 libnettle8; do
  [[ "$depends_names" == *" $need "* ]] || fail "Depends lacks $need: $depends"
done
for name in $depends_names; do
  dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q 'install ok installed' ||
    fail "Depends names $name, which this machine does not have installed"
done
# No maintainer scripts: nothing runs at install or removal.
dpkg-deb -e "$deb" "$work/control"
[ "$(ls "$work/control" | LC_ALL=C sort | tr '\n' ' ')" = "control md5sums " ] ||
  fail "control archive holds $(ls "$work/control")"

packaged_files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $NF}' | sed "s|^\./$package_prefix/||" | LC_ALL=C sort)
[ "$packaged_files" = "$expected_files" ] || fail "the package holds other files than cmake --install:
$(diff <(echo "$expected_files") <(echo "$packaged_files") || true)"

step "dpkg into an empty root (user $(id -u))"
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
: >"$root/var/lib/dpkg/status"
# --root: the files, the database and the log stay in the temporary root.
# --force-not-root: any user may run it. --force-bad-path: a user's PATH
# lacks /sbin (ldconfig, start-stop-daemon), which this package never runs.
# --force-depends: the empty root knows no packages; this machine's have
# just been checked to provide every dependency.
dpkg_root=(dpkg --root="$root" --log="$work/dpkg.log" --force-not-root --force-bad-path --force-depends)
"${dpkg_root[@]}" --install "$deb" >"$work/dpkg.out" 2>&1 || fail "dpkg --install: $(cat "$work/dpkg.out")"
dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Status} ${Version}' orva-config-repository >"$work/status"
[ "$(cat "$work/status")" = "install ok installed $version" ] || fail "after install: $(cat "$work/status")"

installed_tool=$root/$package_prefix/bin/cfgrepo
"$installed_tool" --version >"$work/version" 2>&1 || fail "cfgrepo --version from the package: $(cat "$work/version")"
grep -q "^cfgrepo $version " "$work/version" || fail "cfgrepo --version from the package: $(cat "$work/version")"
# The plug-in is found beside it: a save and a read through its direct
# exports.
mkdir "$work/folder"
"$installed_tool" components --dir "$work/folder" --save "$sample/components.json" >"$work/components.out" 2>&1 ||
  fail "the packaged cfgrepo saving a component list: $(cat "$work/components.out")"
"$installed_tool" components --dir "$work/folder" >"$work/components.out" 2>&1 ||
  fail "the packaged cfgrepo reading a component list: $(cat "$work/components.out")"
grep -q 'list 0, 1 components\?$' "$work/components.out" || fail "components: $(cat "$work/components.out")"

"${dpkg_root[@]}" --purge orva-config-repository >"$work/dpkg.out" 2>&1 || fail "dpkg --purge: $(cat "$work/dpkg.out")"
if dpkg-query --admindir="$root/var/lib/dpkg" -W orva-config-repository >/dev/null 2>&1; then
  fail "still known after purge: $(dpkg-query --admindir="$root/var/lib/dpkg" -W orva-config-repository)"
fi
while read -r f; do
  [ ! -e "$root/$package_prefix/$f" ] || fail "$package_prefix/$f is left after purge"
done <<<"$expected_files"
[ ! -e "$root/$package_prefix" ] || fail "$package_prefix is left after purge: $(find "$root/$package_prefix")"

echo "install and package: all checks passed"
