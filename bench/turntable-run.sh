#!/usr/bin/env bash
# What a view that moves costs: the walking run of 1,000 frames on a turntable
# (tarvolk --preset walking --pictures 1000 --pins 16 --animate yaw=0:360:loop) against
# the same run with its view fixed (the preset's yaw of 30), in one hyperfine session, as
# plot-data files and as a GIF. Each command runs in a folder of its own that keeps its
# files from run to run. Prints hyperfine's table and the ratios of the means.
#
#   bench/turntable-run.sh [BUILD-DIR]        (default: build/ beside this folder)
#
# Environment: FRAMES (1000), RUNS (10), WARMUP (2), JOBS (empty: the program's default;
# a number adds --jobs N to every run), SIZE (240: the GIF's pixels).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
script="turntable-run"
# shellcheck source=common.sh
. "$here/common.sh"
build="$(cd "${1:-$here/../build}" && pwd)"
frames="${FRAMES:-1000}"
runs="${RUNS:-10}"
warmup="${WARMUP:-2}"
jobs="${JOBS:-}"
size="${SIZE:-240}"

program="$build/tarvolk"
requireExecutables "$program"
requireTools hyperfine python3

work="$(mktemp -d "${TMPDIR:-/tmp}/tarvolk-turntable.XXXXXX")"
trap 'rm -rf "$work"' EXIT
for d in fixed-dat turn-dat fixed-gif turn-gif; do mkdir "$work/$d"; done

jobs_option=""
[ -n "$jobs" ] && jobs_option="--jobs $jobs"
run="$program --preset walking --pictures $frames --pins 16 -q $jobs_option"
turn="--animate yaw=0:360:loop"
gif="--format gif --size $size -o walk.gif"

hyperfine --runs "$runs" --warmup "$warmup" --export-json "$work/times.json" \
  -n "fixed view, dat" "$run -C $work/fixed-dat" \
  -n "turntable, dat" "$run $turn -C $work/turn-dat" \
  -n "fixed view, gif" "$run $gif -C $work/fixed-gif" \
  -n "turntable, gif" "$run $gif $turn -C $work/turn-gif"

python3 - "$work/times.json" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
for kind in ("dat", "gif"):
    fixed = results["fixed view, " + kind]["mean"]
    turn = results["turntable, " + kind]["mean"]
    print(f"{kind}: turntable {turn * 1000:.1f} ms / fixed view {fixed * 1000:.1f} ms = {turn / fixed:.3f}")
PY
