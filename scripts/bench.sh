#!/usr/bin/env bash
# Builds and runs every benchmark under bench/ and prints one table: each
# case's time per iteration and its counters (throughputs, ratios against the
# references measured in the same run). Raw JSON is kept in bench-results/.
# A second table follows: the headline figures, each beside its reference
# and its goal.
#
#   scripts/bench.sh [--results DIR] [filter-regex]
#   scripts/bench.sh [--results DIR] --summary-only
#
#   --results DIR   where the JSON outputs go (or are read from with
#                   --summary-only); default bench-results/ in the project
#   --summary-only  build nothing, run nothing: print the summary of the JSON
#                   already in the results folder
#
# A figure whose binary, case or counter is absent (not built, filtered out,
# failed) is "missing" in the summary; the reason is listed under the table.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

# The comment block above, without its marks.
usage() { awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"; }

out="$top/bench-results"
summary_only=0
filter=.
while [ $# -gt 0 ]; do
  case "$1" in
    --summary-only) summary_only=1 ;;
    --results) [ $# -ge 2 ] || { echo "bench: --results needs a folder" >&2; exit 2; }; out=$2; shift ;;
    --results=*) out=${1#--results=} ;;
    -h|--help) usage; exit 0 ;;
    --) shift; [ $# -gt 0 ] && filter=$1; break ;;
    -*) echo "bench: unknown option '$1'" >&2; usage >&2; exit 2 ;;
    *) filter=$1 ;;
  esac
  shift
done

if [ "$summary_only" -eq 0 ]; then
  "$top/scripts/setup.sh" normal
  mkdir -p "$out"
  shopt -s nullglob
  for b in "$top"/build/bin/bench/*; do
    [ -x "$b" ] || continue
    name=$(basename "$b")
    echo "running $name" >&2
    # Each binary in a fresh folder of its own (some write their working
    # files into the current one); a failing binary does not stop the rest,
    # its figures show as missing.
    work=$(mktemp -d)
    # The previous binary's writes (gigabytes for the large stores) must not
    # still be on their way to the disk when this one's flushes are timed.
    sync
    if ! (cd "$work" && "$b" --benchmark_filter="$filter" --benchmark_out="$out/$name.json" \
        --benchmark_out_format=json >/dev/null); then
      echo "bench: $name failed" >&2
    fi
    rm -rf "$work"
  done
fi

# An absent folder still gets its summary: every figure missing.
[ -d "$out" ] || echo "bench: no results folder $out" >&2

python3 - "$out" "$summary_only" <<'PY'
import glob, json, math, os, re, sys

folder, summary_only = sys.argv[1], sys.argv[2] == "1"

def load(path):
    """The benchmarks of one JSON output, or None when it cannot be read. An
    empty file is a run whose filter matched none of the binary's cases."""
    try:
        with open(path) as f:
            text = f.read()
        if not text.strip():
            return []
        data = json.loads(text)
        benchmarks = data.get("benchmarks", [])
        return benchmarks if isinstance(benchmarks, list) else None
    except (OSError, ValueError, AttributeError):
        return None

# Name segments Google Benchmark appends to a case's own name.
SUFFIX = re.compile(r"^(min_time|min_warmup_time|iterations|repeats|threads):[^/]*$|^(real_time|manual_time|process_time)$")

def case_name(b):
    name = b.get("run_name") or b.get("name") or ""
    if b.get("run_type") == "aggregate" and not b.get("run_name"):
        name = re.sub(r"_(mean|median|stddev|cv)$", "", name)
    return "/".join(p for p in name.split("/") if not SUFFIX.match(p))

def number(v):
    return v if isinstance(v, (int, float)) and not isinstance(v, bool) and math.isfinite(v) else None

def figure(benchmarks, case, counter):
    """(value, None) or (None, reason): the counter's mean aggregate if there
    is one, else the mean over the case's runs."""
    runs = [b for b in benchmarks if isinstance(b, dict) and case_name(b) == case]
    if not runs:
        return None, "no case %s" % case
    ok = [b for b in runs if not b.get("error_occurred")]
    if not ok:
        return None, "%s failed: %s" % (case, runs[0].get("error_message", "error"))
    means = [b for b in ok if b.get("run_type") == "aggregate" and b.get("aggregate_name") == "mean"]
    pool = means or [b for b in ok if b.get("run_type", "iteration") == "iteration"]
    values = [number(b.get(counter)) for b in pool]
    values = [v for v in values if v is not None]
    if not values:
        return None, "%s has no counter %s" % (case, counter)
    return sum(values) / len(values), None

files = {os.path.basename(f)[:-5]: f for f in sorted(glob.glob(os.path.join(folder, "*.json")))}
loaded = {name: load(f) for name, f in files.items()}

if not summary_only:
    skip = {"name", "run_name", "run_type", "repetitions", "repetition_index", "threads",
            "iterations", "real_time", "cpu_time", "time_unit", "family_index",
            "per_family_instance_index", "aggregate_name", "aggregate_unit", "label", "error_occurred", "error_message"}
    rows = []
    for binary, benchmarks in loaded.items():
        if benchmarks is None:
            print("bench: %s.json cannot be read" % binary, file=sys.stderr)
            continue
        for b in benchmarks:
            if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "mean":
                continue
            counters = []
            for k, v in b.items():
                if k in skip or number(v) is None:
                    continue
                if k.endswith("per_second"):
                    counters.append("%s=%.3g/s" % (k.replace("_per_second", ""), v))
                else:
                    counters.append("%s=%.4g" % (k, v))
            if b.get("error_occurred"):
                time = "error"
                counters = [str(b.get("error_message", ""))]
            else:
                time = "%.4g %s" % (b.get("real_time", 0), b.get("time_unit", ""))
            rows.append((binary, b.get("name", "?"), time, " ".join(counters)))
    w = [max(len(r[i]) for r in rows) if rows else 4 for i in range(3)]
    print("%-*s  %-*s  %*s  %s" % (w[0], "binary", w[1], "case", w[2], "time", "counters"))
    for r in rows:
        print("%-*s  %-*s  %*s  %s" % (w[0], r[0], w[1], r[1], w[2], r[2], r[3]))
    print()

# measure, reference, binary, case, counter, goal: (comparison, bound)
SUMMARY = [
    ("durable set, 1,000 values", "SQLite WAL UPDATE, synchronous=FULL",
     "sysconfig_bench", "BM_DurableSetVsSqlite/values:1000", "x_sqlite", ("<=", 1.5)),
    ("durable set, 100,000 values", "floor: whole-file crash-safe rewrite",
     "SysConfigStore_bench", "BM_DurableSetVsFloor/values:100000", "x_floor", ("<=", 1.3)),
    ("8 threads setting values, 100,000 values", "1 thread",
     "sysconfig_concurrent_bench", "BM_ConcurrentSet/values:100000", "x_one_thread", (">=", 4)),
    ("get through the host, 1,000 values", "SQLite prepared SELECT, locking_mode=EXCLUSIVE",
     "sysconfig_bench", "BM_HostGetVsSqliteExclusive/values:1000", "x_sqlite", ("<=", 3)),
    ("cfgrepo get, 100,000 values", "floor: a process reading+decrypting+parsing mapping and store once",
     "private_exports_bench", "BM_ToolGetVsFloor/values:100000", "x_floor", ("<=", 1.5)),
    ("cfgrepo get, 100,000 values", "the same floor, mapping read by the loader's plain pass",
     "private_exports_bench", "BM_ToolGetVsFloor/values:100000", "x_floor_plain", ("<=", 1.5)),
    ("dropped log record", "empty function call",
     "LogRecord_bench", "BM_DroppedRecord", "ratio", ("<=", 5)),
]

rows, notes = [], []
for i, (measure, reference, binary, case, counter, (op, bound)) in enumerate(SUMMARY, 1):
    benchmarks = loaded.get(binary)
    if binary not in loaded:
        value, reason = None, "no %s.json" % binary
    elif benchmarks is None:
        value, reason = None, "%s.json cannot be read" % binary
    else:
        value, reason = figure(benchmarks, case, counter)
    if value is None:
        shown, met = "missing", "missing"
        notes.append("  %d. %s: %s" % (i, measure, reason))
    else:
        shown = "%.2fx" % value
        met = "yes" if (value <= bound if op == "<=" else value >= bound) else "no"
    rows.append(("%d. %s" % (i, measure), shown, reference, "%s %g" % (op, bound), met))

head = ("measure", "figure", "reference", "goal", "met")
w = [max(len(r[i]) for r in rows + [head]) for i in range(4)]
fmt = "%-*s  %*s  %-*s  %-*s  %s"
print("summary (%s)" % folder)
print(fmt % (w[0], head[0], w[1], head[1], w[2], head[2], w[3], head[3], head[4]))
for r in rows:
    print(fmt % (w[0], r[0], w[1], r[1], w[2], r[2], w[3], r[3], r[4]))
if notes:
    print("missing:")
    print("\n".join(notes))
PY
