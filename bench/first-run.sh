#!/usr/bin/env bash
# First runs and re-runs of 1,000 default frames (tarvolk --pictures 1000 --pins 16) against
# the plain I/O floor (io-floor: one open with O_TRUNC, one write and one close per file,
# the same bytes under the same names) and io-floor --rename (a temporary file and a rename
# per file, as tarvolk writes). A first run starts in an empty folder, made anew before each
# timed run (hyperfine --prepare, not timed); a re-run replaces the 1,000 files its own
# folder kept from its run before. Each command is timed in ROUNDS rounds of RUNS runs, the
# commands taking turns round by round (A B C ... A B C ...), so that a change of the
# machine's load falls on all of them alike; the medians are over every run of a command.
#
#   bench/first-run.sh [BUILD-DIR] [OTHER-TARVOLK]
#
# OTHER-TARVOLK: a second build's tarvolk timed in the same rounds (before and after a change).
# Environment: FRAMES (1000), PINS (16), ROUNDS (6), RUNS (5 per round), WARMUP (2 per
# round), JOBS ("default 1": the job counts of tarvolk's runs, "default" for none given).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
script="first-run"
# shellcheck source=common.sh
. "$here/common.sh"
build="$(cd "${1:-$here/../build}" && pwd)"
other="${2:+$(realpath "$2")}"
frames="${FRAMES:-1000}"
pins="${PINS:-16}"
rounds="${ROUNDS:-6}"
runs="${RUNS:-5}"
warmup="${WARMUP:-2}"
job_counts="${JOBS:-default 1}"

program="$build/tarvolk"
floor="$build/bench/io-floor"
requireExecutables "$program" "$floor"
[ -z "$other" ] || requireExecutables "$other"
requireTools hyperfine python3

work="$(mktemp -d "${TMPDIR:-/tmp}/tarvolk-first-run.XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir "$work/seed"
"$program" --pictures 1 --pins "$pins" -C "$work/seed" < /dev/null > /dev/null
cp "$work/seed/TEST01.DAT" "$work/frame.dat"

# name|program|--jobs option
tarvolks=()
for j in $job_counts; do
  option=""
  [ "$j" = default ] || option="--jobs $j"
  tarvolks+=("tarvolk jobs $j|$program|$option")
  [ -z "$other" ] || tarvolks+=("other jobs $j|$other|$option")
done

answers="printf '$frames\\n$pins\\n'"
commands=()  # pairs: name, command (run by a shell in the command's folder)
for entry in "${tarvolks[@]}"; do
  IFS='|' read -r name exe option <<< "$entry"
  commands+=("$name" "'$exe' --pictures $frames --pins $pins $option < /dev/null")
done
commands+=("io-floor" "$answers | '$floor' '$work/frame.dat'")
commands+=("io-floor --rename" "$answers | '$floor' --rename '$work/frame.dat'")

folder_of() { echo "$work/run/$(echo "$1" | tr ' -' '__')"; }

echo "== $frames default frames, $pins pins: first runs (empty folder) and re-runs, $rounds rounds of $runs runs (warmup $warmup a round)"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for round in $(seq 1 "$rounds"); do
  for kind in first rerun; do
    for ((i = 0; i < ${#commands[@]}; i += 2)); do
      name="${commands[i]}"
      dir="$(folder_of "$kind $name")"
      mkdir -p "$dir"
      prepare=()
      [ "$kind" = first ] && prepare=(--prepare "rm -rf '$dir' && mkdir '$dir'")
      hyperfine --warmup "$warmup" --runs "$runs" --style none "${prepare[@]}" \
        --export-json "$work/$kind-$i-$round.json" -n "$kind $name" \
        "cd '$dir' && ${commands[i + 1]}" > /dev/null
    done
  done
  echo "round $round done, load average $(cut -d' ' -f1-3 /proc/loadavg)"
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

# Every folder holds the 1,000 frames of the default run.
for dir in "$work"/run/*; do
  [ "$(ls "$dir" | wc -l)" -eq "$frames" ] || { echo "$script: $dir: not $frames files" >&2; exit 1; }
  for name in "$dir"/*; do
    cmp -s "$name" "$work/frame.dat" || { echo "$script: $name is not the default frame" >&2; exit 1; }
  done
done
echo "bytes: every command left the same $frames frame files and nothing else"

python3 - "$work" <<'PY'
import glob, json, statistics, sys
times = {}
for path in glob.glob(sys.argv[1] + "/*.json"):
    for r in json.load(open(path))["results"]:
        times.setdefault(r["command"], []).extend(r["times"])
med = {name: statistics.median(t) * 1000 for name, t in times.items()}
for kind, title in (("first", "first run, empty folder"), ("rerun", "re-run over its own files")):
    plain = med[f"{kind} io-floor"]
    print(f"\n{title}:\n")
    print("| command | median | min to max | / plain floor | / rename floor |")
    print("|---|---|---|---|---|")
    for name in sorted(n for n in med if n.startswith(kind + " ")):
        t = times[name]
        print(f"| {name[len(kind) + 1:]} | {med[name]:.1f} ms | {min(t) * 1000:.0f} to {max(t) * 1000:.0f} ms "
              f"| {med[name] / plain:.2f} | {med[name] / med[kind + ' io-floor --rename']:.2f} |")
PY
