#!/usr/bin/env bash
# The preview server's memory for the encoded formats: `tarvolk --serve` as it ships, asked
# for one walking WebP, MP4 and WebM after another at SIZE pixels (FRAMES frames each),
# then for COUNT small videos (120 px) one after another, then for two large MP4s at once
# (the encoded formats' two slots). After each step it prints the server's resident memory
# (VmRSS) and its peak so far (VmHWM), from /proc.
#
#   bench/serve-encoded-memory.sh [BUILD-DIR]    (default: build/ beside this folder)
#
# Environment: SIZE (2048), FRAMES (50), COUNT (16). Needs curl.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
script=serve-encoded-memory
# shellcheck source=common.sh
. "$here/common.sh"
build="$(cd "${1:-$here/../build}" && pwd)"
size="${SIZE:-2048}"
frames="${FRAMES:-50}"
count="${COUNT:-16}"
requireExecutables "$build/tarvolk"
requireTools curl

work="$(mktemp -d)"
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
startServer "$build" "$work"

memory() {
  echo "$1: VmRSS $(awk '/^VmRSS/ {print $2}' "/proc/$pid/status") kB," \
    "VmHWM $(awk '/^VmHWM/ {print $2}' "/proc/$pid/status") kB"
}
render() {
  local status
  status="$(curl --noproxy '*' -s -o "$work/answer.$BASHPID" -w '%{http_code}' "${base}api/render?$1")"
  [ "$status" = 200 ] || { echo "$script: $1 answered $status" >&2; exit 1; }
}

echo "== $(date -u '+%Y-%m-%d %H:%M') UTC on $(nproc) threads, load average $(cut -d' ' -f1 /proc/loadavg)"
memory "started"
walking="preset=walking&pictures=$frames&pins=16&size=$size"
for format in webp mp4 webm; do
  render "$walking&format=$format"
  memory "one $format of $frames frames at $size px"
done
for i in $(seq 1 "$count"); do
  format=$([ $((i % 2)) = 0 ] && echo mp4 || echo webm)
  render "preset=walking&pictures=24&pins=16&size=120&format=$format&yaw=$i"
done
memory "$count small videos (120 px) after those"
render "$walking&format=mp4&yaw=1" &
one=$!
render "$walking&format=mp4&yaw=2" &
two=$!
wait "$one"
wait "$two"
memory "two MP4s of $frames frames at $size px at once"
