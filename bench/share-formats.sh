#!/usr/bin/env bash
# The formats for sharing, made by the program and by the road a user took before: in one
# hyperfine session in a temporary directory, the walking run as an MP4 (`tarvolk --format
# mp4`) against its PNG frames made by tarvolk and run through ffmpeg's libx264 with its
# defaults, and as a lossless WebP (`tarvolk --format webp`) against `img2webp -lossless
# -min_size` of the same PNG frames (made beforehand); then the sizes of all four files,
# and of the built-in (still) run's GIF, whose 48 equal frames are one image; then the time
# to start the program (`tarvolk --version`) and the peak resident memory of a long walking
# run of each format.
#
#   bench/share-formats.sh [BUILD-DIR]        (default: build/ beside this folder)
#
# Environment: FRAMES (24), PINS (16), SIZE (480), RUNS (20), WARMUP (2), LONG_FRAMES (1000).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
script=share-formats
# shellcheck source=common.sh
. "$here/common.sh"
build="$(cd "${1:-$here/../build}" && pwd)"
frames="${FRAMES:-24}"
pins="${PINS:-16}"
size="${SIZE:-480}"
runs="${RUNS:-20}"
warmup="${WARMUP:-2}"
long_frames="${LONG_FRAMES:-1000}"

program="$build/tarvolk"
requireExecutables "$program"
requireTools hyperfine ffmpeg img2webp python3
if [ ! -x /usr/bin/time ]; then
  echo "$script: /usr/bin/time is missing (scripts/install-deps.sh installs it)" >&2
  exit 1
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/tarvolk-share-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir "$work/mp4" "$work/ffmpeg" "$work/webp" "$work/png" "$work/still" "$work/long"

walking="--preset walking --pictures $frames --pins $pins --size $size"
# img2webp's input: the run's PNG frames, TEST01.PNG ... in frame order.
(cd "$work/png" && "$program" $walking --format png < /dev/null > /dev/null)
pngs="$(cd "$work/png" && ls TEST*.PNG | sort -V | tr '\n' ' ')"
delay_ms=100  # the program's default delay, 10 hundredths

cmd_mp4="'$program' $walking --format mp4 < /dev/null > /dev/null"
cmd_ffmpeg="'$program' $walking --format png < /dev/null > /dev/null && ffmpeg -v error -y -framerate 10 -i TEST%02d.PNG -c:v libx264 -pix_fmt yuv420p walk.mp4"
cmd_webp="'$program' $walking --format webp < /dev/null > /dev/null"
cmd_img2webp="img2webp -lossless -min_size -d $delay_ms $pngs -o walk.webp > /dev/null 2>&1"

echo "== walking run, $frames frames, $pins pins, $size px: time to the finished file ($runs runs)"
hyperfine --warmup "$warmup" --runs "$runs" --style basic --export-json "$work/times.json" \
  -n "tarvolk --format mp4" "cd '$work/mp4' && $cmd_mp4" \
  -n "PNG frames + ffmpeg libx264" "cd '$work/ffmpeg' && $cmd_ffmpeg" \
  -n "tarvolk --format webp" "cd '$work/webp' && $cmd_webp" \
  -n "img2webp -lossless -min_size" "cd '$work/png' && $cmd_img2webp"

median() {  # median NAME: the median in seconds of that command from the JSON export
  python3 -c 'import json,sys; print(next(r["median"] for r in json.load(open(sys.argv[1]))["results"] if r["command"] == sys.argv[2]))' \
    "$work/times.json" "$1"
}
t_mp4="$(median "tarvolk --format mp4")"
t_ffmpeg="$(median "PNG frames + ffmpeg libx264")"
t_webp="$(median "tarvolk --format webp")"
t_img2webp="$(median "img2webp -lossless -min_size")"
awk -v a="$t_mp4" -v b="$t_ffmpeg" -v c="$t_webp" -v d="$t_img2webp" 'BEGIN {
  printf "median: tarvolk mp4 %.1f ms, PNG frames + ffmpeg %.1f ms, tarvolk webp %.1f ms, img2webp %.1f ms\n",
         a * 1000, b * 1000, c * 1000, d * 1000
  printf "time ratios: mp4 %.3f of PNG frames + ffmpeg, webp %.3f of img2webp (goals at most 0.5)\n", a / b, c / d }'

(cd "$work/still" && "$program" --pictures 48 --pins 16 --format gif < /dev/null > /dev/null)
bytes() { stat -c %s "$1"; }
b_mp4="$(bytes "$work/mp4/tarvolk.mp4")"
b_ffmpeg="$(bytes "$work/ffmpeg/walk.mp4")"
b_webp="$(bytes "$work/webp/tarvolk.webp")"
b_img2webp="$(bytes "$work/png/walk.webp")"
b_still="$(bytes "$work/still/tarvolk.gif")"
echo "== sizes"
echo "tarvolk mp4:               $b_mp4 bytes"
echo "PNG frames + ffmpeg:       $b_ffmpeg bytes"
echo "tarvolk webp (lossless):   $b_webp bytes"
echo "img2webp -lossless -min_size: $b_img2webp bytes"
echo "still run's GIF (48 frames): $b_still bytes"
awk -v a="$b_mp4" -v b="$b_ffmpeg" -v c="$b_webp" -v d="$b_img2webp" -v s="$b_still" 'BEGIN {
  printf "size ratios: mp4 %.3f of ffmpeg (goal at most 1.1), webp %.3f of img2webp (goal at most 1), still GIF %.3f of 3236 bytes (goal at most 0.7)\n",
         a / b, c / d, s / 3236 }'

echo "== start: tarvolk --version (libwebp and FFmpeg are loaded only for webp, mp4, webm)"
hyperfine -N --warmup 3 --runs "$runs" --style basic "$program --version" | grep -E "Time|Range"

echo "== peak resident memory of a $long_frames-frame walking run at $size px"
for format in gif webp mp4 webm; do
  kb="$(cd "$work/long" && /usr/bin/time -f %M "$program" --preset walking --pictures "$long_frames" \
        --pins "$pins" --size "$size" --format "$format" < /dev/null 2>&1 > /dev/null | tail -1)"
  echo "$format: $kb kB"
done
