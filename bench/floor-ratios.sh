#!/usr/bin/env bash
# The two whole runs of plot-data files side by side against the plain I/O floor, in one
# hyperfine session in a temporary directory: 1,000 default frames
# (tarvolk --pictures 1000 --pins 16) and 1,000 walking frames
# (tarvolk --preset walking --pictures 1000 --pins 16), both with the default jobs, each
# against io-floor writing the very same bytes under the same names: plain, one open
# (O_TRUNC), one write and one close per file (the floor of the goal), and with --rename (a
# temporary file and a rename per file, as tarvolk writes). For the walking run io-floor's
# reading of the 1,000 frame files alone is timed too, so its ratio is also given against
# the floor less that reading. Every command runs in a folder of its own that keeps its
# files from run to run, so from the second run on each one replaces files of its own.
# Then checks that tarvolk and the floors wrote the same files and file: lines.
#
#   bench/floor-ratios.sh [BUILD-DIR]        (default: build/ beside this folder)
#
# Environment: FRAMES (1000), PINS (16), RUNS (20), WARMUP (3), JOBS (empty: the program's
# default, the hardware threads; a number adds --jobs N to both runs).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
script="floor-ratios"
# shellcheck source=common.sh
. "$here/common.sh"
build="$(cd "${1:-$here/../build}" && pwd)"
frames="${FRAMES:-1000}"
pins="${PINS:-16}"
runs="${RUNS:-20}"
warmup="${WARMUP:-3}"
jobs="${JOBS:-}"

program="$build/tarvolk"
floor="$build/bench/io-floor"
requireExecutables "$program" "$floor"
requireTools hyperfine python3

work="$(mktemp -d "${TMPDIR:-/tmp}/tarvolk-floor-ratios.XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir "$work/seed-default" "$work/seed-walking"
for d in default floor-default rename-default walking floor-walking rename-walking reading; do
  mkdir -p "$work/run/$d"
done

jobs_option=""
[ -n "$jobs" ] && jobs_option="--jobs $jobs"
run_default="--pictures $frames --pins $pins $jobs_option"
run_walking="--preset walking --pictures $frames --pins $pins $jobs_option"

# What the floors write: the default run's frame (every frame of it is the same) and the
# frames of one walking run, in frame order.
"$program" --pictures 1 --pins "$pins" -C "$work/seed-default" < /dev/null > /dev/null
cp "$work/seed-default/TEST01.DAT" "$work/frame.dat"
"$program" $run_walking -C "$work/seed-walking" < /dev/null > "$work/seed-walking.out"
walking_files=""
for k in $(seq 1 "$frames"); do
  walking_files+=" '$work/seed-walking/$(printf 'TEST%02d.DAT' "$k")'"
done
bytes_default="$(( $(stat -c %s "$work/frame.dat") * frames ))"
bytes_walking="$(cat "$work"/seed-walking/TEST*.DAT | wc -c)"

answers="printf '$frames\\n$pins\\n'"
at() { echo "cd '$work/run/$1' && $2"; }  # at DIR COMMAND: the command run in its folder
commands=(
  -n "tarvolk default" "$(at default "'$program' $run_default < /dev/null")"
  -n "io-floor default" "$(at floor-default "$answers | '$floor' '$work/frame.dat'")"
  -n "io-floor --rename default" "$(at rename-default "$answers | '$floor' --rename '$work/frame.dat'")"
  -n "tarvolk walking" "$(at walking "'$program' $run_walking < /dev/null")"
  -n "io-floor walking" "$(at floor-walking "$answers | '$floor' $walking_files")"
  -n "io-floor --rename walking" "$(at rename-walking "$answers | '$floor' --rename $walking_files")"
  -n "io-floor walking, reading only" "$(at reading "printf '0\\n$pins\\n' | '$floor' $walking_files")"
)

echo "== $frames frames, $pins pins, ${jobs:-default} jobs: default run ($bytes_default bytes) and walking run ($bytes_walking bytes) against the I/O floor (median of $runs runs, warmup $warmup)"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
hyperfine --warmup "$warmup" --runs "$runs" --style basic --export-json "$work/times.json" \
  "${commands[@]}" > "$work/hyperfine.txt"
grep -E '^(Benchmark|  Time|  Range)' "$work/hyperfine.txt" || true
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

# The same files and file: lines from tarvolk and from the floors.
fail() { echo "$script: $*" >&2; exit 1; }
for d in default floor-default rename-default; do
  [ "$(ls "$work/run/$d"/TEST*.DAT | wc -l)" -eq "$frames" ] || fail "$d: not $frames frame files"
  for name in "$work/run/$d"/TEST*.DAT; do
    cmp -s "$name" "$work/frame.dat" || fail "$d: $(basename "$name") is not the default frame"
  done
done
for d in walking floor-walking rename-walking; do
  diff -r -q "$work/run/$d" "$work/seed-walking" > /dev/null || fail "$d: files differ from the walking run's"
done
grep 'file:' "$work/seed-walking.out" > "$work/program.files"
(cd "$work/run/floor-walking" && eval "$answers | '$floor' $walking_files") | grep -o '  file:.*' > "$work/floor.files"
cmp -s "$work/program.files" "$work/floor.files" || fail "io-floor's file: lines differ from tarvolk's"
echo "bytes: tarvolk and both floors wrote the same $frames files of each run, and the same file: lines"

python3 - "$work/times.json" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
ms = lambda name: r[name]["median"] * 1000
spread = lambda name: f"{r[name]['min'] * 1000:.0f} to {r[name]['max'] * 1000:.0f} ms"
print()
print("| run | tarvolk | io-floor (plain) | **tarvolk / plain floor** (goal at most 1.3) | io-floor --rename | tarvolk / rename floor |")
print("|---|---|---|---|---|---|")
for run in ("default", "walking"):
    t, p, q = ms(f"tarvolk {run}"), ms(f"io-floor {run}"), ms(f"io-floor --rename {run}")
    print(f"| {run} | {t:.1f} ms ({spread(f'tarvolk {run}')}) | {p:.1f} ms ({spread(f'io-floor {run}')}) "
          f"| **{t / p:.3f}** | {q:.1f} ms | {t / q:.3f} |")
reading = ms("io-floor walking, reading only")
p = ms("io-floor walking")
print(f"\nwalking: io-floor's reading of the frame files alone {reading:.1f} ms; "
      f"tarvolk / (plain floor less its reading) {ms('tarvolk walking') / (p - reading):.3f}")
PY
