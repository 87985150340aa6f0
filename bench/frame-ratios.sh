#!/usr/bin/env bash
# Runs tarvolk_bench with repetitions and prints, from the medians, how the library's frame
# path compares with the plain path (library / plain; the target for a bent frame is at
# most 0.6), next to the median and the spread of every case.
#
#   bench/frame-ratios.sh [BUILD-DIR]     (default: build/ beside this folder)
#
# Environment: REPETITIONS (10).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
script=frame-ratios
# shellcheck source=common.sh
. "$here/common.sh"
build="$(cd "${1:-$here/../build}" && pwd)"
bench="$build/bench/tarvolk_bench"
requireExecutables "$bench"
out="$(mktemp "${TMPDIR:-/tmp}/tarvolk-bench.XXXXXX.json")"
log="$out.log"
trap 'rm -f "$out" "$log"' EXIT
if ! "$bench" --benchmark_repetitions="${REPETITIONS:-10}" --benchmark_report_aggregates_only=true \
  --benchmark_out="$out" --benchmark_out_format=json > "$log" 2>&1; then
  cat "$log" >&2
  exit 1
fi

python_report() {
  python3 - "$out" << 'PY'
import json, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
med = {r["run_name"]: r["real_time"] for r in runs if r.get("aggregate_name") == "median"}
cv = {r["run_name"]: r["real_time"] for r in runs if r.get("aggregate_name") == "cv"}
for name in med:
    print(f"{name:28s} median {med[name] / 1000:9.1f} us   cv {100 * cv.get(name, 0):5.2f} %")
for wave in ("flat", "bent"):
    f = med[f"BM_FrameText/{wave}"] / med[f"BM_PlainFrameText/{wave}"]
    p = med[f"BM_PictureText/{wave}"] / med[f"BM_PlainPictureText/{wave}"]
    print(f"{wave}: library/plain whole frame {f:.3f}, text alone {p:.3f}")
PY
}

jq_report() {
  jq -r '
    ([.benchmarks[] | select(.aggregate_name == "median") | {key: .run_name, value: .real_time}]
      | from_entries) as $m
    | ([.benchmarks[] | select(.aggregate_name == "cv") | {key: .run_name, value: .real_time}]
      | from_entries) as $c
    | ($m | keys_unsorted[] as $k
        | "\($k)\t median \(($m[$k] / 1000 * 10 | round) / 10) us\t cv \(($c[$k] * 1000 | round) / 10) %"),
      (["flat", "bent"][] as $w
        | "\($w): library/plain whole frame \(($m["BM_FrameText/\($w)"] / $m["BM_PlainFrameText/\($w)"] * 1000 | round) / 1000), text alone \(($m["BM_PictureText/\($w)"] / $m["BM_PlainPictureText/\($w)"] * 1000 | round) / 1000)")
  ' "$out"
}

if command -v jq > /dev/null; then
  jq_report
elif command -v python3 > /dev/null; then
  python_report
else
  echo "frame-ratios: neither jq nor python3 is there; the raw results are:" >&2
  cat "$out"
fi
