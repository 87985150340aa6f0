#!/usr/bin/env bash
# The walking animation made two ways, side by side in one hyperfine session in a temporary
# directory: the library's GIF sink (image-run: the frames computed, drawn with cairo and
# encoded with giflib, in the sink's threads and on one thread) against gnuplot running
# scripts/animate.gp over the same frames already written as plot-data files by
# walking-demo (and, for the whole old road, walking-demo and gnuplot together). Then the
# sizes of the GIFs, with what `gifsicle -O3` makes of gnuplot's, and the peak resident
# memory of a long GIF run.
#
#   bench/gif-vs-gnuplot.sh [BUILD-DIR]        (default: build/ beside this folder)
#
# Environment: FRAMES (24), PINS (16), SIZE (480), RUNS (30), WARMUP (3),
# LONG_FRAMES (1000).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-$here/../build}" && pwd)"
frames="${FRAMES:-24}"
pins="${PINS:-16}"
size="${SIZE:-480}"
runs="${RUNS:-30}"
warmup="${WARMUP:-3}"
long_frames="${LONG_FRAMES:-1000}"

script="$here/../scripts/animate.gp"
images="$build/bench/image-run"
demo="$build/walking-demo"
wrapper="$build/bench/peak-rss"
for exe in "$images" "$demo"; do
  if [ ! -x "$exe" ]; then
    echo "gif-vs-gnuplot: $exe is missing; build the tree with the benchmarks first" >&2
    exit 1
  fi
done
for tool in hyperfine gnuplot; do
  if ! command -v "$tool" > /dev/null; then
    echo "gif-vs-gnuplot: $tool is missing (scripts/install-deps.sh installs it)" >&2
    exit 1
  fi
done

work="$(mktemp -d "${TMPDIR:-/tmp}/tarvolk-gif-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir "$work/frames" "$work/ours" "$work/old" "$work/long"

# gnuplot's input: the walking run's plot-data files.
(cd "$work/frames" && printf '%s\n%s\n' "$frames" "$pins" | "$demo" > /dev/null)

cmd_ours="'$images' gif $frames $pins $size"
cmd_ours_one="'$images' --one-thread gif $frames $pins $size"
cmd_gnuplot="gnuplot -e 'frames=$frames; size=$size' '$script' 2> /dev/null"
cmd_old="printf '$frames\\n$pins\\n' | '$demo' > /dev/null && $cmd_gnuplot"

echo "== walking run, $frames frames, $pins pins, $size px: time to the finished GIF ($runs runs)"
(cd "$work/ours" && hyperfine --warmup "$warmup" --runs "$runs" --style basic \
  --export-json "$work/times.json" \
  -n "image-run (sink threads)" "$cmd_ours" \
  -n "image-run (one thread)" "$cmd_ours_one" \
  -n "gnuplot animate.gp" "cd '$work/frames' && $cmd_gnuplot" \
  -n "walking-demo + gnuplot" "cd '$work/old' && $cmd_old")

median() {  # median NAME: the median in seconds of that command from the JSON export
  python3 -c 'import json,sys; print(next(r["median"] for r in json.load(open(sys.argv[1]))["results"] if r["command"] == sys.argv[2]))' \
    "$work/times.json" "$1"
}
t_ours="$(median "image-run (sink threads)")"
t_one="$(median "image-run (one thread)")"
t_gnuplot="$(median "gnuplot animate.gp")"
t_old="$(median "walking-demo + gnuplot")"
awk -v o="$t_ours" -v s="$t_one" -v g="$t_gnuplot" -v w="$t_old" 'BEGIN {
  printf "median: sink threads %.1f ms, one thread %.1f ms, gnuplot %.1f ms, demo + gnuplot %.1f ms\n",
         o * 1000, s * 1000, g * 1000, w * 1000
  printf "ratio to gnuplot alone: sink threads %.3f, one thread %.3f (goal at most 0.5)\n", o / g, s / g }'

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
peak "image-run gif, sink threads" "$images" gif "$long_frames" "$pins" "$size"
peak "image-run gif, one thread" "$images" --one-thread gif "$long_frames" "$pins" "$size"
echo "the $long_frames-frame GIF: $(stat -c %s "$work/long/tarvolk.gif") bytes"
