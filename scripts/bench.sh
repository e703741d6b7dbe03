#!/usr/bin/env bash
# Builds and runs every benchmark under bench/ and prints one table: each
# case's time per iteration and its counters (throughputs, ratios against the
# references measured in the same run). Raw JSON is kept in bench-results/.
#
#   scripts/bench.sh [filter-regex]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh" normal
filter=${1:-.}
out="$top/bench-results"
mkdir -p "$out"
shopt -s nullglob
for b in "$top"/build/bin/bench/*; do
  [ -x "$b" ] || continue
  name=$(basename "$b")
  echo "running $name" >&2
  (cd "$(mktemp -d)" && "$b" --benchmark_filter="$filter" --benchmark_out="$out/$name.json" \
      --benchmark_out_format=json >/dev/null)
done
python3 - "$out" <<'PY'
import json, sys, glob, os
rows = []
for f in sorted(glob.glob(os.path.join(sys.argv[1], "*.json"))):
    data = json.load(open(f))
    for b in data.get("benchmarks", []):
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "mean":
            continue
        skip = {"name", "run_name", "run_type", "repetitions", "repetition_index", "threads",
                "iterations", "real_time", "cpu_time", "time_unit", "family_index",
                "per_family_instance_index", "aggregate_name", "aggregate_unit", "label", "error_occurred", "error_message"}
        counters = []
        for k, v in b.items():
            if k in skip: continue
            if isinstance(v, (int, float)):
                if k.endswith("per_second"):
                    counters.append("%s=%.3g/s" % (k.replace("_per_second", ""), v))
                else:
                    counters.append("%s=%.4g" % (k, v))
        rows.append((os.path.basename(f)[:-5], b["name"], "%.4g %s" % (b["real_time"], b["time_unit"]), " ".join(counters)))
w = [max(len(r[i]) for r in rows) if rows else 4 for i in range(3)]
print("%-*s  %-*s  %*s  %s" % (w[0], "binary", w[1], "case", w[2], "time", "counters"))
for r in rows:
    print("%-*s  %-*s  %*s  %s" % (w[0], r[0], w[1], r[1], w[2], r[2], r[3]))
PY
