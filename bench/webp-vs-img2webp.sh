#!/usr/bin/env bash
# The program's WebP beside img2webp's of the same PNG frames, in one session: for each run
# (a look and a quality), the time to the finished file of `tarvolk --format webp` against
# that of img2webp alone on the run's PNG frames (made beforehand with `-o 'w-%03d.png'`),
# and both files' sizes. Lossless runs go against `img2webp -lossless -min_size`, lossy ones
# against `img2webp -lossy -q Q` (img2webp's defaults otherwise: method 4, no key frames,
# no mixing). Each pair of commands runs in one hyperfine call, one after the other.
#
#   bench/webp-vs-img2webp.sh [BUILD-DIR]        (default: build/ beside this folder)
#
# Environment: FRAMES (24), PINS (16), RUNS (10) for the 480-pixel runs, BIG_RUNS (3) for
# the 2,048-pixel ones, WARMUP (1).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
script=webp-vs-img2webp
# shellcheck source=common.sh
. "$here/common.sh"
build="$(cd "${1:-$here/../build}" && pwd)"
frames="${FRAMES:-24}"
pins="${PINS:-16}"
runs="${RUNS:-10}"
big_runs="${BIG_RUNS:-3}"
warmup="${WARMUP:-1}"

program="$build/tarvolk"
requireExecutables "$program"
requireTools hyperfine img2webp python3

work="$(mktemp -d "${TMPDIR:-/tmp}/tarvolk-webp-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
delay_ms=100 # the program's default delay, 10 hundredths

# The runs: a name, the quality (lossless or Q), the look's options, the hyperfine runs.
RUNS_TABLE=(
  "opaque-lossless|lossless||$runs"
  "transparent-lossless|lossless|--background none|$runs"
  "filled-transparent-lossless|lossless|--hidden-lines remove --fill grey --background none|$runs"
  "2048-lossless|lossless|--size 2048|$big_runs"
  "opaque-q75|75||$runs"
  "transparent-q75|75|--background none|$runs"
  "opaque-q40|40||$runs"
  "2048-q75|75|--size 2048|$big_runs"
)

median() { # median JSON NAME: the median in seconds of that command
  python3 -c 'import json,sys; print(next(r["median"] for r in json.load(open(sys.argv[1]))["results"] if r["command"] == sys.argv[2]))' \
    "$1" "$2"
}

printf '%-28s %12s %12s %7s %12s %12s %7s\n' run "tarvolk ms" "img2webp ms" ratio \
  "tarvolk B" "img2webp B" ratio > "$work/table"
for row in "${RUNS_TABLE[@]}"; do
  IFS='|' read -r name quality look n <<< "$row"
  dir="$work/$name"
  mkdir "$dir"
  base="--preset walking --pictures $frames --pins $pins $look"
  # shellcheck disable=SC2086
  (cd "$dir" && "$program" $base --format png -o 'w-%03d.png' < /dev/null > /dev/null)
  if [ "$quality" = lossless ]; then
    ours="--format webp"
    theirs="-lossless -min_size"
  else
    ours="--format webp --quality $quality"
    theirs="-lossy -q $quality"
  fi
  echo "== $name: tarvolk $base $ours against img2webp $theirs ($n runs)"
  hyperfine --warmup "$warmup" --runs "$n" --style basic --export-json "$dir/times.json" \
    -n tarvolk "cd '$dir' && '$program' $base $ours -o tarvolk.webp < /dev/null > /dev/null" \
    -n img2webp "cd '$dir' && img2webp $theirs -d $delay_ms w-*.png -o img2webp.webp > /dev/null 2>&1"
  t_ours="$(median "$dir/times.json" tarvolk)"
  t_theirs="$(median "$dir/times.json" img2webp)"
  b_ours="$(stat -c %s "$dir/tarvolk.webp")"
  b_theirs="$(stat -c %s "$dir/img2webp.webp")"
  same=""
  cmp -s "$dir/tarvolk.webp" "$dir/img2webp.webp" && same=" (the same bytes)"
  awk -v n="$name" -v a="$t_ours" -v b="$t_theirs" -v c="$b_ours" -v d="$b_theirs" -v s="$same" 'BEGIN {
    printf "%-28s %12.1f %12.1f %7.3f %12d %12d %7.4f%s\n", n, a * 1000, b * 1000, a / b, c, d, c / d, s }' \
    >> "$work/table"
done
echo "== medians; time goal for lossy at most 1.2 of img2webp's, size goal for lossless at most 1"
cat "$work/table"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
