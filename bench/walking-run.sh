#!/usr/bin/env bash
# Times whole walking runs (tarvolk --preset walking: waveAmplitude 1, yaw 30, pitch 25,
# every frame different) with several job counts, and with the default one (the hardware
# threads), against the I/O floor writing
# the same bytes into the same files, all with hyperfine in one session in a temporary
# directory, and prints each median and its ratio to the floor. The floor is io-floor
# --rename (a temporary file and a rename per frame, as the program writes); the plain
# io-floor (one open with O_TRUNC per frame) and the floor's own reading of the frames
# (io-floor with no frame to write) are timed too. Then it checks that every run wrote the
# same bytes and reports the peak resident memory of one run per job count.
#
#   bench/walking-run.sh [BUILD-DIR]        (default: build/ beside this folder)
#
# Environment: FRAMES (1000), PINS (16), RUNS (10), WARMUP (2), JOBS ("1 2 4 8 <nproc>"),
# OPTIONS (more options for every tarvolk run, e.g. "--hidden-lines remove"; the floor then
# writes those runs' frames, and a run with all jobs without OPTIONS is timed beside them).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
script=walking-run
# shellcheck source=common.sh
. "$here/common.sh"
build="$(cd "${1:-$here/../build}" && pwd)"
frames="${FRAMES:-1000}"
pins="${PINS:-16}"
runs="${RUNS:-10}"
warmup="${WARMUP:-2}"
all="$(nproc)"
jobs_list="${JOBS:-1 2 4 8 $all}"
options="${OPTIONS:-}"

program="$build/tarvolk"
floor="$build/bench/io-floor"
requireExecutables "$program" "$floor"
requireTools hyperfine python3

work="$(mktemp -d "${TMPDIR:-/tmp}/tarvolk-walking-run.XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir "$work/seed" "$work/run"

# The frames the floor writes: those of one walking run, in frame order.
(cd "$work/seed" && printf '%s\n%s\n' "$frames" "$pins" |
  "$program" --preset walking $options --jobs "$all" > "$work/seed.out")
seed_files=""
for k in $(seq 1 "$frames"); do
  seed_files+=" '$work/seed/$(printf 'TEST%02d.DAT' "$k")'"
done
bytes="$(cat "$work"/seed/TEST*.DAT | wc -c)"

answers="printf '$frames\\n$pins\\n'"
commands=()
for j in $jobs_list; do
  commands+=(-n "jobs $j" "$answers | '$program' --preset walking $options --jobs $j")
done
commands+=(-n "default jobs" "$answers | '$program' --preset walking $options")
if [ -n "$options" ]; then
  commands+=(-n "jobs $all without $options" "$answers | '$program' --preset walking --jobs $all")
fi
commands+=(-n "io-floor --rename" "$answers | '$floor' --rename $seed_files")
commands+=(-n "io-floor" "$answers | '$floor' $seed_files")
commands+=(-n "io-floor reading only" "printf '0\\n$pins\\n' | '$floor' --rename $seed_files")

echo "== $frames walking frames, $pins pins, $bytes bytes: tarvolk --preset walking $options --jobs J against the I/O floor (median of $runs runs)"
(cd "$work/run" && hyperfine --warmup "$warmup" --runs "$runs" --style basic \
  --export-json "$work/times.json" "${commands[@]}" > "$work/hyperfine.txt")
tail -n +1 "$work/hyperfine.txt" | grep -E '^(Benchmark|  Time|  Range)' || true

# Every job count, and the floor, write the seed run's bytes and console lines.
for j in $jobs_list; do
  rm -rf "$work/check" && mkdir "$work/check"
  (cd "$work/check" && eval "$answers | '$program' --preset walking $options --jobs $j" > "$work/check.out")
  cmp -s "$work/check.out" "$work/seed.out" || { echo "walking-run: jobs $j: console differs" >&2; exit 1; }
  diff -r -q "$work/check" "$work/seed" > /dev/null || { echo "walking-run: jobs $j: frame files differ" >&2; exit 1; }
done
rm -rf "$work/check" && mkdir "$work/check"
(cd "$work/check" && eval "$answers | '$floor' --rename $seed_files" > "$work/check.out")
cmp -s "$work/check.out" "$work/seed.out" || { echo "walking-run: io-floor's console differs" >&2; exit 1; }
diff -r -q "$work/check" "$work/seed" > /dev/null || { echo "walking-run: io-floor's files differ" >&2; exit 1; }
echo "bytes: every job count and io-floor --rename wrote the same $frames files and console lines"

python3 - "$work/times.json" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
floor = results["io-floor --rename"]["median"]
plain = results["io-floor"]["median"]
reading = results["io-floor reading only"]["median"]
print()
print("| run | median | / io-floor --rename | / io-floor (plain) | / floor without its reading |")
print("|---|---|---|---|---|")
for name, r in results.items():
    t = r["median"]
    print(f"| {name} | {t * 1000:.1f} ms | {t / floor:.2f} | {t / plain:.2f} | {t / (floor - reading):.2f} |")
PY

echo
echo "== peak resident memory of one run per job count (target under 16 MiB = 16384 kB)"
if [ -x /usr/bin/time ] && /usr/bin/time -v true > /dev/null 2>&1; then
  for j in $jobs_list; do
    kb="$(cd "$work/run" && printf '%s\n%s\n' "$frames" "$pins" |
      /usr/bin/time -v "$program" --preset walking $options --jobs "$j" 2>&1 > /dev/null | awk -F': ' '/Maximum resident set size/ {print $2}')"
    echo "jobs $j: $kb kB"
  done
else
  echo "not measured: GNU time (Debian package time) is missing"
fi
