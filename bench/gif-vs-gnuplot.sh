#!/usr/bin/env bash
# The walking animation made two ways, side by side in one hyperfine session in a temporary
# directory: the program's own GIF (`tarvolk --preset walking --format gif`: the frames
# computed by the frame pipeline's workers, drawn with cairo and reduced to grey levels
# there, and encoded with giflib in frame order on the calling thread; and image-run
# --one-thread, the same library road with --jobs 1, all on one thread) against gnuplot running
# scripts/animate.gp over the same frames already written as plot-data files by tarvolk
# (and, for the whole old road, tarvolk's plot-data run and gnuplot together). Then the
# sizes of the GIFs, with what `gifsicle -O3` makes of gnuplot's, and the peak resident
# memory of a long GIF run.
#
#   bench/gif-vs-gnuplot.sh [BUILD-DIR]        (default: build/ beside this folder)
#
# Environment: FRAMES (24), PINS (16), SIZE (480), RUNS (30), WARMUP (3),
# LONG_FRAMES (1000).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
script=gif-vs-gnuplot
# shellcheck source=common.sh
. "$here/common.sh"
build="$(cd "${1:-$here/../build}" && pwd)"
frames="${FRAMES:-24}"
pins="${PINS:-16}"
size="${SIZE:-480}"
runs="${RUNS:-30}"
warmup="${WARMUP:-3}"
long_frames="${LONG_FRAMES:-1000}"

script="$here/../scripts/animate.gp"
images="$build/bench/image-run"
program="$build/tarvolk"
wrapper="$build/bench/peak-rss"
requireExecutables "$images" "$program"
requireTools hyperfine gnuplot

work="$(mktemp -d "${TMPDIR:-/tmp}/tarvolk-gif-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir "$work/frames" "$work/ours" "$work/one" "$work/old" "$work/long"

walking="--preset walking --pictures $frames --pins $pins"
# gnuplot's input: the walking run's plot-data files.
(cd "$work/frames" && "$program" $walking < /dev/null > /dev/null)

cmd_ours="'$program' $walking --format gif --size $size < /dev/null > /dev/null"
cmd_ours_one="'$images' --one-thread gif $frames $pins $size > /dev/null"
cmd_gnuplot="gnuplot -e 'frames=$frames; size=$size' '$script' 2> /dev/null"
cmd_old="'$program' $walking < /dev/null > /dev/null && $cmd_gnuplot"

echo "== walking run, $frames frames, $pins pins, $size px: time to the finished GIF ($runs runs)"
(cd "$work/ours" && hyperfine --warmup "$warmup" --runs "$runs" --style basic \
  --export-json "$work/times.json" \
  -n "tarvolk --format gif" "$cmd_ours" \
  -n "image-run --one-thread" "cd '$work/one' && $cmd_ours_one" \
  -n "gnuplot animate.gp" "cd '$work/frames' && $cmd_gnuplot" \
  -n "tarvolk + gnuplot" "cd '$work/old' && $cmd_old")

median() {  # median NAME: the median in seconds of that command from the JSON export
  python3 -c 'import json,sys; print(next(r["median"] for r in json.load(open(sys.argv[1]))["results"] if r["command"] == sys.argv[2]))' \
    "$work/times.json" "$1"
}
t_ours="$(median "tarvolk --format gif")"
t_one="$(median "image-run --one-thread")"
t_gnuplot="$(median "gnuplot animate.gp")"
t_old="$(median "tarvolk + gnuplot")"
awk -v o="$t_ours" -v s="$t_one" -v g="$t_gnuplot" -v w="$t_old" 'BEGIN {
  printf "median: tarvolk --format gif %.1f ms, one thread %.1f ms, gnuplot %.1f ms, plot-data run + gnuplot %.1f ms\n",
         o * 1000, s * 1000, g * 1000, w * 1000
  printf "ratio to gnuplot alone: tarvolk --format gif %.3f, one thread %.3f (goal at most 0.5)\n", o / g, s / g }'

echo "== GIF sizes (goal: ours no larger than gnuplot's)"
ours_gif="$work/ours/tarvolk.gif"
gnuplot_gif="$work/frames/tarvolk.gif"
ours_bytes="$(stat -c %s "$ours_gif")"
gnuplot_bytes="$(stat -c %s "$gnuplot_gif")"
echo "ours:           $ours_bytes bytes"
echo "gnuplot:        $gnuplot_bytes bytes"
if command -v gifsicle > /dev/null; then
  echo "gnuplot -O3:    $(gifsicle -O3 "$gnuplot_gif" | wc -c) bytes (gifsicle)"
  echo "ours -O3:       $(gifsicle -O3 "$ours_gif" | wc -c) bytes (gifsicle)"
fi
awk -v o="$ours_bytes" -v g="$gnuplot_bytes" 'BEGIN { printf "ours / gnuplot: %.3f\n", o / g }'
if cmp -s "$ours_gif" "$work/one/tarvolk.gif"; then
  echo "image-run --one-thread made the same bytes as tarvolk --format gif"
else
  echo "gif-vs-gnuplot: image-run --one-thread made other bytes than tarvolk --format gif" >&2
  exit 1
fi
if command -v identify > /dev/null; then
  echo "images: ours $(identify "$ours_gif" | wc -l), gnuplot $(identify "$gnuplot_gif" | wc -l)"
fi

echo "== peak resident memory of one $long_frames-frame GIF run (goal under 32 MiB = 32768 kB)"
peak() {  # peak LABEL COMMAND...: prints the peak resident set of one run in kB
  local label="$1" kb
  shift
  if [ -x /usr/bin/time ] && /usr/bin/time -v true > /dev/null 2>&1; then
    kb="$(cd "$work/long" && /usr/bin/time -v "$@" 2>&1 > /dev/null |
      awk -F': ' '/Maximum resident set size/ {print $2}')"
    echo "$label: $kb kB (GNU time)"
  elif [ -x "$wrapper" ]; then
    kb="$(cd "$work/long" && "$wrapper" "$@" 2>&1 > /dev/null |
      awk -F': ' '/Maximum resident set size/ {print $2}')"
    echo "$label: $kb kB (getrusage)"
  else
    echo "$label: not measured: neither GNU time (Debian package time) nor $wrapper is there"
  fi
}
peak "tarvolk --format gif" "$program" --preset walking --pictures "$long_frames" --pins "$pins" \
  --format gif --size "$size"
peak "image-run --one-thread gif" "$images" --one-thread gif "$long_frames" "$pins" "$size"
echo "the $long_frames-frame GIF: $(stat -c %s "$work/long/tarvolk.gif") bytes"
