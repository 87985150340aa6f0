#!/usr/bin/env bash
# The walking run's frames as PNG pictures at a large size, made two ways, side by side in
# one hyperfine session in a temporary directory: tarvolk --format png (with its default
# jobs, the hardware threads, and with --jobs 1) against gnuplot's pngcairo terminal
# plotting the plot-data files of the same run (bench/png-frames.gp: one gnuplot process,
# one PNG per frame file, black lines on white at the same size). It prints the medians and
# their ratios to gnuplot's, then checks that every job count (the timed ones and CHECK_JOBS)
# made the same PNG bytes (cmp) and reports the pictures' sizes and ink.
#
#   bench/png-vs-gnuplot.sh [BUILD-DIR]        (default: build/ beside this folder)
#
# Environment: FRAMES (40), PINS (16), SIZE (2048), RUNS (5), WARMUP (1),
# CHECK_JOBS ("2 4 8 <nproc>": job counts run once more, untimed, for the byte check).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
script="png-vs-gnuplot"
# shellcheck source=common.sh
. "$here/common.sh"
build="$(cd "${1:-$here/../build}" && pwd)"
frames="${FRAMES:-40}"
pins="${PINS:-16}"
size="${SIZE:-2048}"
runs="${RUNS:-5}"
warmup="${WARMUP:-1}"
all="$(nproc)"
check_jobs="${CHECK_JOBS:-2 4 8 $all}"

program="$build/tarvolk"
plot_script="$here/png-frames.gp"
requireExecutables "$program"
requireTools hyperfine gnuplot python3
if ! gnuplot -e 'set terminal pngcairo' > /dev/null 2>&1; then
  echo "$script: this gnuplot has no pngcairo terminal" >&2
  exit 1
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/tarvolk-png-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir "$work/frames" "$work/default" "$work/one"

walking="--preset walking --pictures $frames --pins $pins"
# gnuplot's input: the plot-data files of the same walking run.
"$program" $walking -C "$work/frames" < /dev/null > /dev/null

cmd_default="'$program' $walking --format png --size $size -C '$work/default' < /dev/null > /dev/null"
cmd_one="'$program' $walking --format png --size $size --jobs 1 -C '$work/one' < /dev/null > /dev/null"
cmd_gnuplot="cd '$work/frames' && gnuplot -e 'frames=$frames; size=$size' '$plot_script'"

echo "== walking run, $frames frames, $pins pins, $size x $size px PNGs: time to the last picture ($runs runs, warmup $warmup)"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
hyperfine --warmup "$warmup" --runs "$runs" --style basic --export-json "$work/times.json" \
  -n "tarvolk --format png" "$cmd_default" \
  -n "tarvolk --format png --jobs 1" "$cmd_one" \
  -n "gnuplot pngcairo" "$cmd_gnuplot"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

python3 - "$work/times.json" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
gnuplot = results["gnuplot pngcairo"]["median"]
print()
print("| command | median | min to max | / gnuplot pngcairo |")
print("|---|---|---|---|")
for name, r in results.items():
    t = r["median"]
    print(f"| {name} | {t * 1000:.0f} ms | {r['min'] * 1000:.0f} to {r['max'] * 1000:.0f} ms | {t / gnuplot:.3f} |")
t = results["tarvolk --format png"]["median"]
print(f"\nratio tarvolk --format png (default jobs) / gnuplot pngcairo: {t / gnuplot:.3f} (goal at most 0.15)")
PY

echo
echo "== the same PNG bytes from every job count"
expected="$(ls "$work/frames"/TEST*.DAT | wc -l)"
count="$(ls "$work/default"/TEST*.PNG | wc -l)"
if [ "$count" -ne "$frames" ] || [ "$expected" -ne "$frames" ]; then
  echo "$script: expected $frames PNGs and frame files, found $count and $expected" >&2
  exit 1
fi
same() {  # same DIR LABEL: every PNG of DIR equals the default run's
  local name
  for name in "$work/default"/TEST*.PNG; do
    if ! cmp -s "$name" "$1/$(basename "$name")"; then
      echo "$script: $2: $(basename "$name") differs from the default jobs' picture" >&2
      exit 1
    fi
  done
  [ "$(ls "$1"/TEST*.PNG | wc -l)" -eq "$frames" ] ||
    { echo "$script: $2: not $frames PNGs" >&2; exit 1; }
}
same "$work/one" "--jobs 1"
checked="default, 1"
for j in $check_jobs; do
  rm -rf "$work/check" && mkdir "$work/check"
  "$program" $walking --format png --size "$size" --jobs "$j" -C "$work/check" < /dev/null > /dev/null
  same "$work/check" "--jobs $j"
  checked+=", $j"
done
echo "jobs $checked: the same $frames PNGs byte for byte (cmp)"

echo
echo "== the pictures"
ours_bytes="$(cat "$work/default"/TEST*.PNG | wc -c)"
gnuplot_bytes="$(cat "$work/frames"/TEST*.png | wc -c)"
echo "tarvolk: $ours_bytes bytes in $frames PNGs; gnuplot pngcairo: $gnuplot_bytes bytes in $(ls "$work/frames"/TEST*.png | wc -l)"
if command -v identify > /dev/null; then
  echo "tarvolk's first: $(identify -format '%wx%h %[type] %[bit-depth]-bit, ink %[fx:1-mean]' "$work/default/TEST01.PNG")"
  echo "gnuplot's first: $(identify -format '%wx%h %[type] %[bit-depth]-bit, ink %[fx:1-mean]' "$work/frames/TEST01.png")"
fi
