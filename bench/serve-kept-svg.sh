#!/usr/bin/env bash
# A kept SVG as a browser asks for it: `tarvolk --serve` on a free loopback port, the
# walking SVG of 24 and of 200 frames asked once (drawn and kept), then ROUNDS times more
# with a browser's Accept-Encoding (gzip, deflate, br, zstd). Prints each answer's time,
# bytes and Content-Encoding (none expected).
#
#   bench/serve-kept-svg.sh [BUILD-DIR]        (default: build/ beside this folder)
#
# Environment: ROUNDS (5).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
script=serve-kept-svg
# shellcheck source=common.sh
. "$here/common.sh"
build="$(cd "${1:-$here/../build}" && pwd)"
rounds="${ROUNDS:-5}"
requireExecutables "$build/tarvolk"
requireTools curl

work="$(mktemp -d)"
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
startServer "$build" "$work"
url="$base"

echo "== $(date -u '+%Y-%m-%d %H:%M') UTC on $(nproc) threads, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'), load $(cut -d' ' -f1-3 /proc/loadavg)"
for pictures in 24 200; do
  query="preset=walking&pictures=$pictures&pins=16&format=svg"
  curl -s -o "$work/first" "${url}api/render?$query"
  for round in $(seq 1 "$rounds"); do
    curl -s -o "$work/body" -D "$work/headers" -H 'Accept-Encoding: gzip, deflate, br, zstd' \
      -w "$pictures frames, round $round: %{time_total} s, %{size_download} bytes" \
      "${url}api/render?$query"
    encoding="$(grep -i '^content-encoding:' "$work/headers" | tr -d '\r' | cut -d' ' -f2 || true)"
    echo ", Content-Encoding: ${encoding:-none}"
  done
done
