#!/usr/bin/env bash
# Times a whole run of tarvolk against the I/O floor (io-floor: the same dialogue and the
# same bytes into the same files, nothing computed), with hyperfine in one session in a
# temporary directory, and prints the ratios of the medians: against io-floor --rename,
# which writes each frame to a temporary file and renames it as tarvolk does, and against
# the plain io-floor (one open with O_TRUNC per frame). Then reports the peak resident
# memory of one such run.
#
#   bench/whole-run.sh [BUILD-DIR]        (default: build/ beside this folder)
#
# Environment: FRAMES (1000), PINS (16), RUNS (20), WARMUP (3).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
script=whole-run
# shellcheck source=common.sh
. "$here/common.sh"
build="$(cd "${1:-$here/../build}" && pwd)"
frames="${FRAMES:-1000}"
pins="${PINS:-16}"
runs="${RUNS:-20}"
warmup="${WARMUP:-3}"

program="$build/tarvolk"
floor="$build/bench/io-floor"
wrapper="$build/bench/peak-rss"
requireExecutables "$program" "$floor"
requireTools hyperfine

work="$(mktemp -d "${TMPDIR:-/tmp}/tarvolk-whole-run.XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir "$work/seed" "$work/run"

# The frame the floor writes: the program's own first frame of the same answers.
(cd "$work/seed" && printf '1\n%s\n' "$pins" | "$program" > /dev/null)
cp "$work/seed/TEST01.DAT" "$work/frame.dat"

cmd_program="printf '$frames\\n$pins\\n' | '$program'"
cmd_floor="printf '$frames\\n$pins\\n' | '$floor' --rename '$work/frame.dat'"
cmd_plain="printf '$frames\\n$pins\\n' | '$floor' '$work/frame.dat'"

echo "== $frames frames, $pins pins: tarvolk against the I/O floor (median of $runs runs)"
(cd "$work/run" && hyperfine --warmup "$warmup" --runs "$runs" --style basic \
  --export-json "$work/times.json" -n tarvolk "$cmd_program" -n io-floor-rename "$cmd_floor" \
  -n io-floor "$cmd_plain")

# Both commands wrote the same names; check that the floor's bytes are the program's.
(cd "$work/run" && eval "$cmd_program" > "$work/program.out")
(cd "$work/run" && eval "$cmd_floor" > "$work/floor.out")
if ! cmp -s "$work/program.out" "$work/floor.out"; then
  echo "whole-run: the console output of io-floor differs from tarvolk's" >&2
  exit 1
fi
# A run whose frames all hold the same drawing (the flat default) must match the floor file
# for file; a bent model would not, and there the floor only stands for the bytes' amount.
(cd "$work/run" && eval "$cmd_program" > /dev/null)
distinct="$(cd "$work/run" && md5sum < "$work/frame.dat" | cut -d' ' -f1 &&
  md5sum TEST*.DAT | cut -d' ' -f1)"
if [ "$(sort -u <<< "$distinct" | wc -l)" -ne 1 ]; then
  echo "whole-run: tarvolk's frame files differ from the frame the floor writes" >&2
  exit 1
fi

median() {  # median NAME: the median in seconds of that command from the JSON export
  if command -v jq > /dev/null; then
    jq -r --arg n "$1" '.results[] | select(.command == $n) | .median' "$work/times.json"
  else
    python3 -c 'import json,sys; print(next(r["median"] for r in json.load(open(sys.argv[1]))["results"] if r["command"] == sys.argv[2]))' \
      "$work/times.json" "$1"
  fi
}
t_program="$(median tarvolk)"
t_floor="$(median io-floor-rename)"
t_plain="$(median io-floor)"
awk -v p="$t_program" -v f="$t_floor" -v q="$t_plain" 'BEGIN {
  printf "median: tarvolk %.2f ms, io-floor --rename %.2f ms, io-floor %.2f ms\n", p * 1000, f * 1000, q * 1000
  printf "ratio tarvolk/io-floor --rename %.3f (target at most 1.3), tarvolk/io-floor %.3f\n", p / f, p / q }'

echo "== peak resident memory of one run ($frames frames, $pins pins; target under 5 MiB = 5120 kB)"
peak() {  # peak LABEL COMMAND...: prints the peak resident set of one run in kB
  local label="$1" kb
  shift
  if [ -x /usr/bin/time ] && /usr/bin/time -v true > /dev/null 2>&1; then
    kb="$(cd "$work/run" && printf '%s\n%s\n' "$frames" "$pins" |
      /usr/bin/time -v "$@" 2>&1 > /dev/null | awk -F': ' '/Maximum resident set size/ {print $2}')"
    echo "$label: $kb kB (GNU time)"
  elif [ -x "$wrapper" ]; then
    kb="$(cd "$work/run" && printf '%s\n%s\n' "$frames" "$pins" |
      "$wrapper" "$@" 2>&1 > /dev/null | awk -F': ' '/Maximum resident set size/ {print $2}')"
    echo "$label: $kb kB (getrusage)"
  else
    echo "$label: not measured: neither GNU time (Debian package time) nor $wrapper is there"
  fi
}
peak tarvolk "$program"
peak io-floor "$floor" --rename "$work/frame.dat"
