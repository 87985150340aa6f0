#!/usr/bin/env bash
# Makes the README's pictures from a build: doc/frame.png, one frame of the program with the
# default answers, and doc/walking.gif, 24 frames of the walking preset with 16 pins.
#
#   scripts/make-readme-images.sh [build-dir]        (default: build)
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
script="$repo/scripts/animate.gp"
if [ ! -x "$build/tarvolk" ]; then
  echo "make-readme-images: $build/tarvolk not found; build it first" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT

# Runs the script in the current directory; prints gnuplot's stderr unless all it says is
# its own note on how many images the GIF got.
animate() {
  if ! gnuplot -e "$1" "$script" 2>"$work/gnuplot.err"; then
    cat "$work/gnuplot.err" >&2
    exit 1
  fi
  grep -v '^[0-9]* frames in animation sequence$' "$work/gnuplot.err" >&2 || true
}

mkdir "$work/frame" "$work/walking"
(cd "$work/frame" && printf '1\n16\n' | "$build/tarvolk" >/dev/null && animate "mode='png'; output='frame.png'")
"$build/tarvolk" --preset walking --pictures 24 --pins 16 -C "$work/walking" </dev/null >/dev/null
(cd "$work/walking" && animate "frames=24; output='walking.gif'")
mkdir -p "$repo/doc"
cp "$work/frame/frame.png" "$repo/doc/frame.png"
cp "$work/walking/walking.gif" "$repo/doc/walking.gif"
ls -l "$repo/doc/frame.png" "$repo/doc/walking.gif"
