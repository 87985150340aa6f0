#!/usr/bin/env bash
# Makes the README's pictures with the program itself: doc/frame.png, one frame with the
# default parameters and 16 pins, doc/walking.gif, the 24 frames of the walking preset
# with 16 pins as the program's own looping GIF, doc/walking-solid.gif, the same with the
# hidden lines removed, and doc/walking-filled.gif, the solid chip's faces filled light grey
# on a transparent background.
#
#   scripts/make-readme-images.sh [build-dir]        (default: build)
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
if [ ! -x "$build/tarvolk" ]; then
  echo "make-readme-images: $build/tarvolk not found; build it first" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT

"$build/tarvolk" --pictures 1 --pins 16 --format png -C "$work" </dev/null >/dev/null
"$build/tarvolk" --preset walking --pictures 24 --pins 16 --format gif -o walking.gif \
  -C "$work" </dev/null >/dev/null
"$build/tarvolk" --preset walking --pictures 24 --pins 16 --hidden-lines remove --format gif \
  -o walking-solid.gif -C "$work" </dev/null >/dev/null
"$build/tarvolk" --preset walking --pictures 24 --pins 16 --hidden-lines remove --format gif \
  --fill '#d0d0d0' --background none -o walking-filled.gif -C "$work" </dev/null >/dev/null
mkdir -p "$repo/doc"
cp "$work/TEST01.PNG" "$repo/doc/frame.png"
cp "$work/walking.gif" "$repo/doc/walking.gif"
cp "$work/walking-solid.gif" "$repo/doc/walking-solid.gif"
cp "$work/walking-filled.gif" "$repo/doc/walking-filled.gif"
ls -l "$repo/doc/frame.png" "$repo/doc/walking.gif" "$repo/doc/walking-solid.gif" \
  "$repo/doc/walking-filled.gif"
