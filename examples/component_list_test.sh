#!/usr/bin/env bash
# Runs the component_list example on a working folder made from its sample
# documents and checks what it prints and what it saved.
#
#   component_list_test.sh EXAMPLE CFGREPO SAMPLE_DIR
#
# EXAMPLE is a built component_list (the tree's, or one built against an
# installed package), CFGREPO the tool that seals the sample documents and
# reads the saved list back. Exit 0 when every check holds; the first
# failure is printed.
set -euo pipefail

example=$1
cfgrepo=$2
sample=$3

work=$(mktemp -d "${TMPDIR:-/tmp}/component-list-test-XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() { echo "FAILED: $*" >&2; exit 1; }

# A working folder as the platform leaves it: the mapping, the two sealed
# stores and a component list that already holds another module's record.
folder=$work/folder
mkdir "$folder"
cp "$sample/id_mapping.xml" "$folder/"
"$cfgrepo" encrypt "$sample/system_config.xml" -o "$folder/system_config.cfg" >/dev/null
"$cfgrepo" encrypt "$sample/scan_options.xml" -o "$folder/scan_options.cfg" >/dev/null
"$cfgrepo" components --dir "$folder" --save "$sample/components.json" >/dev/null

expect_run() { # expect_run EXIT_CODE EXPECTED_STDOUT ARGS...
  local want_rc=$1 want_out=$2 rc=0
  shift 2
  "$example" "$@" >"$work/out" 2>"$work/err" || rc=$?
  [ "$rc" -eq "$want_rc" ] || fail "component_list $*: exit $rc, expected $want_rc; stderr: $(cat "$work/err")"
  [ "$(cat "$work/out")" = "$want_out" ] || fail "component_list $*: printed
$(cat "$work/out")
expected
$want_out"
}

values='ORVA_CFG_PRODUCT_LANGUAGE = en-US
ORVA_CFG_SCAN_DEPTH (product P1, context CTX-A) = 7'

# First run: the context's own value (not the product's 5 nor the global 3),
# and the module's record added after the one already there.
expect_run 0 "$values
component list saved: 2 components, this module's record added" "$folder"

# The list as the tool reads it: the old record kept, the new one complete,
# and the backup copy the same list.
"$cfgrepo" components --dir "$folder" >"$work/list"
grep -qx "component_info.cfg in $folder: list 0, 2 components" "$work/list" || fail "saved list: $(cat "$work/list")"
grep -q '^#1  class 15 .* module 1 (module type 3)  status 1  installed$' "$work/list" ||
  fail "the builder's record was not kept: $(cat "$work/list")"
grep -q '^#2  class 3 .* module 4325377 (module type 2)  status 1  installed$' "$work/list" ||
  fail "no record of the example module: $(cat "$work/list")"
[ "$(grep -c "version \"1.0.0\"  folder \"$folder\"  path \"bin\"  file \"component_list\"" "$work/list")" -eq 2 ] ||
  fail "the current and latest copies differ from what was saved: $(cat "$work/list")"
"$cfgrepo" components --dir "$folder/backup/5" >"$work/backup"
diff <(tail -n +2 "$work/list") <(tail -n +2 "$work/backup") >/dev/null ||
  fail "backup/5 holds another list: $(cat "$work/backup")"

# Second run, through a relative folder name: its own record replaced, not
# added twice.
(cd "$work" && expect_run 0 "$values
component list saved: 2 components, this module's record replaced" folder)
"$cfgrepo" components --dir "$folder" >"$work/list"
grep -qx "component_info.cfg in $folder: list 0, 2 components" "$work/list" || fail "second save: $(cat "$work/list")"

# A folder without a mapping: the first read fails and nothing is saved.
mkdir "$work/empty"
expect_run 1 "" "$work/empty"
grep -q 'reading ORVA_CFG_PRODUCT_LANGUAGE failed: 0xE016000F' "$work/err" || fail "stderr: $(cat "$work/err")"
[ -z "$(ls -A "$work/empty")" ] || fail "files written into a folder that could not be read: $(ls -A "$work/empty")"

# No folder: a usage error.
expect_run 2 ""
echo "component_list example: all checks passed"
