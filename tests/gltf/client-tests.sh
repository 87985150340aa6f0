#!/bin/bash
# The binary glTF of tarvolk in real clients:
#   client-tests.sh validator TARVOLK   the Khronos glTF validator finds no error and no
#                                       warning in several looks
#   client-tests.sh blender TARVOLK     Blender imports a walking run and its frames hold the
#                                       model's points (blender_check.py)
# Exit status 77 (skipped) when the client is not installed (scripts/install-deps.sh).
set -u
here=$(cd "$(dirname "$0")" && pwd)
what=$1
tarvolk=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

glb() {  # NAME ARGS...: the run's GLB
  local name=$1
  shift
  "$tarvolk" --quiet --format glb -o "$name" "$@" </dev/null || { echo "tarvolk $* failed"; exit 1; }
}

case $what in
validator)
  [ -d "$here/node_modules/gltf-validator" ] && command -v node >/dev/null ||
    { echo 'SKIPPED: gltf-validator or node is not installed'; exit 77; }
  glb default.glb
  glb walking.glb --pictures 12 --wave-amplitude 1 --yaw 30 --pitch 25
  glb hidden.glb --pictures 8 --wave-amplitude 1 --yaw 30 --pitch 25 --hidden-lines remove \
    --fill '#6699cc' --color navy
  glb turntable.glb --pictures 24 --wave-amplitude 1 --pitch 20 --animate yaw=0:360:loop
  glb one.glb --pictures 1
  glb preset.glb --preset walking --pictures 24 --pins 16
  "$tarvolk" --quiet --format glb -o - --pictures 4 --wave-amplitude 1 </dev/null >piped.glb ||
    exit 1
  node "$here/validate.mjs" default.glb walking.glb hidden.glb turntable.glb one.glb preset.glb \
    piped.glb
  ;;
blender)
  command -v blender >/dev/null || { echo 'SKIPPED: blender is not installed'; exit 77; }
  # The model's points from the plot data of two plain views: at yaw 0 and pitch 0 the
  # picture's x and z are the model's x and z shifted by the view offsets (picture x =
  # x - 10 / 2 + 6.25, z = z + 6.25); at yaw 90 its x is the model's y (picture x =
  # y - 3 / 2 + 6.25). The GLB comes from another view, which must not matter to its meshes.
  mkdir front side
  (cd front && "$tarvolk" --quiet --preset walking --pictures 24 --pins 16 --yaw 0 --pitch 0 \
    </dev/null) || exit 1
  (cd side && "$tarvolk" --quiet --preset walking --pictures 24 --pins 16 --yaw 90 --pitch 0 \
    </dev/null) || exit 1
  # The walking look as it is (--yaw 30 --pitch 25), each frame a tenth of a second: 2.4 of
  # Blender's frames at its 24 a second.
  glb walk.glb --preset walking --pictures 24 --pins 16
  blender -b --factory-startup --python "$here/blender_check.py" -- walk.glb front side \
    1.25 4.75 6.25 10 \
    2>&1 | grep -E 'FAIL|checked|Error|Traceback'
  status=${PIPESTATUS[0]}
  exit "$status"
  ;;
*)
  echo "usage: client-tests.sh validator|blender TARVOLK" >&2
  exit 2
  ;;
esac
