#!/usr/bin/env bash
# Peak resident memory, size and picture quality of large walking videos, made by two builds
# side by side in one session (BEFORE, then AFTER, for each size and format, one run at a
# time so that no run's memory crowds another's): FRAMES walking frames at each of SIZES,
# as mp4 and webm at their default quality. The peak is GNU time's "Maximum resident set
# size" (/usr/bin/time -v); the quality is the mean PSNR of the luma against the PNG
# pictures of the same run (made by AFTER; ffmpeg's psnr filter). For the sizes of
# RD_SIZES, AFTER also makes each video one crf step finer (--quality 56: crf 22 for mp4,
# --quality 39: crf 38 for webm), and the size AFTER would need for BEFORE's PSNR is
# interpolated between its two points (log size linear in PSNR): the cost in size of the
# new settings at the same quality.
#
#   bench/video-memory.sh AFTER-BUILD BEFORE-BUILD
#
# Environment: FRAMES (200), PINS (16), SIZES ("2048 4096"), RD_SIZES ("2048").
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
script=video-memory
# shellcheck source=common.sh
. "$here/common.sh"
if [ $# -ne 2 ]; then
  echo "usage: bench/video-memory.sh AFTER-BUILD BEFORE-BUILD" >&2
  exit 2
fi
after="$(cd "$1" && pwd)"
before="$(cd "$2" && pwd)"
frames="${FRAMES:-200}"
pins="${PINS:-16}"
sizes="${SIZES:-2048 4096}"
rd_sizes="${RD_SIZES:-2048}"
requireExecutables "$after/tarvolk" "$before/tarvolk" /usr/bin/time
requireTools ffmpeg awk

work="$(mktemp -d "${TMPDIR:-/tmp}/tarvolk-video-memory.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# run BUILD SIZE FORMAT FILE [OPTION...]: prints "peak-kB seconds bytes" of one run.
run() {
  local build="$1" size="$2" format="$3" file="$4"
  shift 4
  /usr/bin/time -v -o "$work/time" "$build/tarvolk" --preset walking --pins "$pins" \
    --pictures "$frames" --size "$size" --format "$format" -o "$work/$file" "$@" \
    < /dev/null > /dev/null
  awk -F': ' -v bytes="$(stat -c %s "$work/$file")" '
    /Maximum resident set size/ { kb = $2 }
    /Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0; for (i = 1; i <= n; ++i) s = s * 60 + t[i] }
    END { printf "%d %.1f %d\n", kb, s, bytes }' "$work/time"
}

psnr() {  # psnr FILE SIZE: the mean PSNR of the video's luma against the PNG pictures
  ffmpeg -v info -i "$work/$1" -framerate 10 -i "$work/png$2/w-%03d.png" \
    -lavfi '[0:v]format=gray[a];[1:v]format=gray[b];[a][b]psnr' -f null - 2>&1 |
    sed -n 's/.*average:\([0-9.inf]*\).*/\1/p' | tail -n 1
}

finer() {  # finer FORMAT: the --quality one crf step above the default
  [ "$1" = mp4 ] && echo 56 || echo 39
}

echo "== $frames walking frames, $pins pins; $(nproc) hardware threads; load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "before: $before/tarvolk   after: $after/tarvolk"
for size in $sizes; do
  mkdir "$work/png$size"
  "$after/tarvolk" --preset walking --pins "$pins" --pictures "$frames" --size "$size" \
    --format png -o "$work/png$size/w-%03d.png" < /dev/null > /dev/null
  for format in mp4 webm; do
    read -r bkb bs bbytes <<< "$(run "$before" "$size" "$format" "before.$format")"
    read -r akb as abytes <<< "$(run "$after" "$size" "$format" "after.$format")"
    bp="$(psnr "before.$format" "$size")"
    ap="$(psnr "after.$format" "$size")"
    printf '%s %s px: before %d kB (%.1f MiB) %s s %d bytes %s dB | after %d kB (%.1f MiB) %s s %d bytes %s dB\n' \
      "$format" "$size" "$bkb" "$(awk -v k="$bkb" 'BEGIN { print k / 1024 }')" "$bs" "$bbytes" "$bp" \
      "$akb" "$(awk -v k="$akb" 'BEGIN { print k / 1024 }')" "$as" "$abytes" "$ap"
    if [[ " $rd_sizes " == *" $size "* ]]; then
      read -r fkb fs fbytes <<< "$(run "$after" "$size" "$format" "finer.$format" --quality "$(finer "$format")")"
      fp="$(psnr "finer.$format" "$size")"
      awk -v f="$format" -v s="$size" -v b="$bbytes" -v bp="$bp" -v a="$abytes" -v ap="$ap" \
        -v n="$fbytes" -v np="$fp" -v q="$(finer "$format")" 'BEGIN {
          t = (bp - ap) / (np - ap); need = exp(log(a) + t * (log(n) - log(a)))
          printf "%s %s px: after at --quality %d %d bytes %s dB; after at before'"'"'s %s dB: %d bytes = %.4f of before'"'"'s\n",
                 f, s, q, n, np, bp, need, need / b }'
    fi
  done
  rm -rf "$work/png$size"
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
