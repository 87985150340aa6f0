#!/usr/bin/env bash
# What the picture colours cost: whole walking runs into a GIF and into PNGs, black on white
# (the grey path) against colours (the RGBA path: GIF palette lookup, RGB PNGs), a fill
# (the faces built on every worker and filled beneath the lines), a transparent background
# (whole GIF frames, RGBA PNGs) and the solid chip (hidden lines removed as well), timed
# with hyperfine in one session in a temporary directory. Prints each median, its ratio to
# black on white of the same format, and the size of what each run wrote.
#
#   bench/colour-runs.sh [BUILD-DIR]        (default: build/ beside this folder)
#
# Environment: FRAMES (24), PINS (16), SIZE (480), RUNS (10), WARMUP (2), JOBS (1).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
script=colour-runs
# shellcheck source=common.sh
. "$here/common.sh"
build="$(cd "${1:-$here/../build}" && pwd)"
frames="${FRAMES:-24}"
pins="${PINS:-16}"
size="${SIZE:-480}"
runs="${RUNS:-10}"
warmup="${WARMUP:-2}"
jobs="${JOBS:-1}"

program="$build/tarvolk"
requireExecutables "$program"
requireTools hyperfine python3

work="$(mktemp -d "${TMPDIR:-/tmp}/tarvolk-colour-runs.XXXXXX")"
trap 'rm -rf "$work"' EXIT

names=("black on white" "navy on yellow" "filled" "transparent, filled" "solid")
looks=("" "--color navy --background yellow" "--fill '#d0d0d0'"
  "--fill '#d0d0d0' --background none" "--hidden-lines remove --fill '#d0d0d0' --background none")

for format in gif png; do
  args=()
  for i in "${!names[@]}"; do
    dir="$work/$format-$i"
    mkdir "$dir"
    cmd="cd '$dir' && '$program' --preset walking --pictures $frames --pins $pins --format $format"
    cmd="$cmd --size $size --jobs $jobs ${looks[$i]} < /dev/null > /dev/null"
    args+=(-n "${names[$i]}" "$cmd")
  done
  echo "== $format, walking, $frames frames, $pins pins, $size px, --jobs $jobs ($runs runs)"
  hyperfine --warmup "$warmup" --runs "$runs" --style basic \
    --export-json "$work/$format.json" "${args[@]}" > /dev/null
  python3 - "$work/$format.json" "$work" "$format" <<'PY'
import json, os, sys
results = json.load(open(sys.argv[1]))["results"]
base = results[0]["median"]
for i, r in enumerate(results):
    folder = os.path.join(sys.argv[2], f"{sys.argv[3]}-{i}")
    size = sum(os.path.getsize(os.path.join(folder, f)) for f in os.listdir(folder))
    print(f"{r['command']:22s} {r['median'] * 1000:8.1f} ms  x{r['median'] / base:5.2f}  "
          f"{size:9d} bytes")
PY
done
