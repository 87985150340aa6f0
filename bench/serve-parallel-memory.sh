#!/usr/bin/env bash
# The preview server's memory under a crowd of large renders: `tarvolk --serve` as it
# ships, asked for COUNT renders of each of KINDS (png: every frame as one tar; gif) of
# walking FRAMES frames at SIZE pixels, all at once (each of other settings, so the cache
# answers none). While they run it reads the server's peak resident memory (VmHWM) from /proc;
# then, IDLE seconds after the last answer, what it still holds (VmRSS).
#
#   bench/serve-parallel-memory.sh [BUILD-DIR]    (default: build/ beside this folder)
#
# Environment: KINDS ("png gif"), COUNT (8: 8 tars and 8 GIFs, 16 renders), SIZE (2048),
# FRAMES (300), IDLE (10). Needs curl.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
script=serve-parallel-memory
# shellcheck source=common.sh
. "$here/common.sh"
build="$(cd "${1:-$here/../build}" && pwd)"
count="${COUNT:-8}"
size="${SIZE:-2048}"
frames="${FRAMES:-300}"
idle="${IDLE:-10}"
kinds="${KINDS:-png gif}"
requireExecutables "$build/tarvolk"
requireTools curl

work="$(mktemp -d)"
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
startServer "$build" "$work"

field() { awk -v f="$1:" '$1 == f {print $2}' "/proc/$pid/status"; }
mib() { echo "$(( $1 / 1024 )) MiB"; }
render() {
  local status
  status="$(curl --noproxy '*' -s -o "$work/answer.$2" -w '%{http_code}' "${base}api/render?$1")"
  rm -f "$work/answer.$2"
  echo "$status" > "$work/status.$2"
}

echo "== $(date -u '+%Y-%m-%d %H:%M') UTC on $(nproc) threads, load average $(cut -d' ' -f1 /proc/loadavg)"
echo "started: VmRSS $(mib "$(field VmRSS)")"
walking="preset=walking&pictures=$frames&pins=16&size=$size"
started=$(date +%s.%N)
clients=()
for i in $(seq 1 "$count"); do
  for kind in $kinds; do
    render "$walking&format=$kind&yaw=$i" "$kind$i" &
    clients+=($!)
  done
done
for client in "${clients[@]}"; do wait "$client"; done
ended=$(date +%s.%N)
refused=$(grep -L '^200$' "$work"/status.* | wc -l)
[ "$refused" = 0 ] || { echo "$script: $refused renders were not answered with 200" >&2; exit 1; }
echo "$count each of $kinds, $frames frames at $size px, at once:" \
  "$(awk -v a="$started" -v b="$ended" 'BEGIN {printf "%.1f s", b - a}'),"\
  "peak VmHWM $(mib "$(field VmHWM)")"
sleep "$idle"
echo "$idle s later: VmRSS $(mib "$(field VmRSS)")"
