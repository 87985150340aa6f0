#!/usr/bin/env bash
# Peak resident memory of the two large image runs, each measured REPS times in a temporary
# directory with GNU time (`/usr/bin/time -f %M`) or, where that is missing, with peak-rss:
# 60 walking PNG frames at 2048 px with the default jobs (the hardware threads, of which the
# PNG sink lets six draw at that size; goal under 128 MiB) and 200 walking GIF frames at
# 2048 px (two threads draw at that size; goal under 64 MiB). The same runs with --jobs 1 are
# measured once each for comparison.
#
#   bench/peak-memory.sh [BUILD-DIR]        (default: build/ beside this folder)
#
# Environment: PNG_FRAMES (60), GIF_FRAMES (200), PINS (16), SIZE (2048), REPS (3).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
script="peak-memory"
# shellcheck source=common.sh
. "$here/common.sh"
build="$(cd "${1:-$here/../build}" && pwd)"
png_frames="${PNG_FRAMES:-60}"
gif_frames="${GIF_FRAMES:-200}"
pins="${PINS:-16}"
size="${SIZE:-2048}"
reps="${REPS:-3}"

program="$build/tarvolk"
wrapper="$build/bench/peak-rss"
requireExecutables "$program"
if [ -x /usr/bin/time ] && /usr/bin/time -f %M true > /dev/null 2>&1; then
  how="GNU time -f %M"
elif [ -x "$wrapper" ]; then
  how="peak-rss (getrusage)"
else
  echo "$script: neither GNU time (Debian package time) nor $wrapper is there" >&2
  exit 1
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/tarvolk-peak-memory.XXXXXX")"
trap 'rm -rf "$work"' EXIT

peak() {  # peak ARGUMENT...: the peak resident set in kB of one tarvolk run in a fresh folder
  rm -rf "$work/run" && mkdir "$work/run"
  if [ "$how" = "GNU time -f %M" ]; then
    /usr/bin/time -o "$work/kb" -f %M "$program" "$@" -C "$work/run" < /dev/null > /dev/null
    tail -n 1 "$work/kb"
  else
    "$wrapper" "$program" "$@" -C "$work/run" < /dev/null 2>&1 > /dev/null |
      awk -F': ' '/Maximum resident set size/ {print $2}'
  fi
}

measure() {  # measure LABEL GOAL-KB COUNT ARGUMENT...: COUNT runs, each figure and the largest
  local label="$1" goal="$2" count="$3" kb all="" max=0
  shift 3
  for _ in $(seq 1 "$count"); do
    kb="$(peak "$@")"
    all+="${all:+, }$kb"
    [ "$kb" -gt "$max" ] && max="$kb"
  done
  if [ "$goal" -gt 0 ]; then
    awk -v l="$label" -v a="$all" -v m="$max" -v g="$goal" 'BEGIN {
      printf "%s: %s kB; largest %d kB = %.1f MiB (goal under %d kB = %d MiB: %s)\n",
             l, a, m, m / 1024, g, g / 1024, m < g ? "met" : "NOT met" }'
  else
    awk -v l="$label" -v a="$all" -v m="$max" 'BEGIN { printf "%s: %s kB (%.1f MiB)\n", l, a, m / 1024 }'
  fi
}

walking="--preset walking --pins $pins --size $size"
echo "== peak resident memory, $how, $reps runs each; load average $(cut -d' ' -f1-3 /proc/loadavg)"
measure "$png_frames PNG frames, $size px, default jobs ($(nproc) asked)" $((128 * 1024)) "$reps" \
  $walking --pictures "$png_frames" --format png
measure "$gif_frames GIF frames, $size px, default jobs" $((64 * 1024)) "$reps" \
  $walking --pictures "$gif_frames" --format gif
measure "$png_frames PNG frames, $size px, --jobs 1" 0 1 $walking --pictures "$png_frames" --format png --jobs 1
measure "$gif_frames GIF frames, $size px, --jobs 1" 0 1 $walking --pictures "$gif_frames" --format gif --jobs 1
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
