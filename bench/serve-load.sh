#!/usr/bin/env bash
# The preview server under load: tests/serve/serve_load (64 clients at once, 200 mixed
# requests each over kept-alive connections on the loopback, every answer checked against
# the command line's bytes) against `tarvolk --serve` as it ships, ROUNDS times, then once
# against a server inside the driver whose render cache is off, so that every request is
# drawn anew. Prints each round's report: latency percentiles per kind of request (the
# 24-frame walking SVG is `walking-svg-24`) and the server's peak memory.
#
#   bench/serve-load.sh [BUILD-DIR]        (default: build/ beside this folder)
#
# Environment: ROUNDS (3), CLIENTS (64), REQUESTS (200).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
script=serve-load
# shellcheck source=common.sh
. "$here/common.sh"
build="$(cd "${1:-$here/../build}" && pwd)"
rounds="${ROUNDS:-3}"
clients="${CLIENTS:-64}"
requests="${REQUESTS:-200}"

driver="$build/tests/serve_load"
requireExecutables "$build/tarvolk" "$driver"

echo "== $(date -u +%Y-%m-%d) on $(nproc) threads, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')"
for round in $(seq 1 "$rounds"); do
  echo "== round $round: tarvolk --serve, as it ships (render cache of 64 MiB)"
  "$driver" --clients "$clients" --requests "$requests" --max-rss-mib 256
done
echo "== every request drawn anew: the server inside the driver, render cache off"
"$driver" --clients "$clients" --requests "$requests" --max-rss-mib 0 --cache-mib 0
