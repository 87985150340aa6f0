#!/usr/bin/env bash
# Checks that the frame files do not depend on the compiler or its optimisation level: builds
# tarvolk with g++ and with clang++, each at
# -O0 and -O2, runs the same answers through every build in a directory of its own, and
# compares every file byte for byte with the first build's. The first build runs once more on
# glibc's plain SSE2 maths functions, as on a processor without fused multiply-add.
#
#   tests/reliability/reproducible-bytes.sh [WORK_DIR]
#
# WORK_DIR defaults to build-reproducible/ beside the sources. $REPRO_OPT_LEVELS replaces the
# optimisation levels ("O0 O2"), e.g. "O0 O2 O3". Exit status: 0 identical, 1 a difference or a
# failed build or run, 77 no g++ or no clang++ (the test is then skipped).
set -euo pipefail

SRC_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
WORK_DIR="${1:-$SRC_DIR/build-reproducible}"
CMAKE="${CMAKE:-cmake}"
OPT_LEVELS="${REPRO_OPT_LEVELS:-O0 O2}"
JOBS="${TARVOLK_BUILD_JOBS:-$(($(nproc) < 4 ? $(nproc) : 4))}"

skip() {
  echo "reproducible-bytes: SKIPPED: $*"
  exit 77
}
failed() {
  echo "reproducible-bytes: FAILED: $*"
  exit 1
}

for cxx in g++ clang++; do
  command -v "$cxx" >/dev/null 2>&1 || skip "$cxx not found"
done
mkdir -p "$WORK_DIR"
WORK_DIR="$(cd "$WORK_DIR" && pwd)"

# The runs: a name, the program's options, the answers. The default run is the program
# without options; the bent runs (--preset walking: a bent body seen at an angle) make every
# frame differ and drive the wave, the chord solvers, the foot
# search and a tilted view, where the rounding of each step shows in the digits. Most
# rounding differences stay below the sixth decimal; frame 34 of 36 with 16 pins and frames
# 22 and 23 of 36 with 32 pins are among the few places where fused multiply-add (a build
# without -ffp-contract=off on a processor that has it) changes a printed digit.
RUNS=(
  "default||10\n16\n"
  "bent|--preset walking|36\n16\n"
  "bent-many-pins|--preset walking|36\n32\n"
  "bent-few-pins|--preset walking|3\n5\n"
)

builds=()
for cxx in g++ clang++; do
  for opt in $OPT_LEVELS; do
    name="${cxx%++}-$opt"
    [ "$name" = "g-$opt" ] && name="gcc-$opt"
    build="$WORK_DIR/$name"
    echo "reproducible-bytes: building $name ($cxx -$opt)"
    # Build type None: the flags are exactly -<opt> and the project's own options.
    "$CMAKE" -S "$SRC_DIR" -B "$build" \
      -DCMAKE_CXX_COMPILER="$cxx" \
      -DCMAKE_BUILD_TYPE=None \
      "-DCMAKE_CXX_FLAGS=-$opt" \
      -DBUILD_TESTING=OFF \
      -DTARVOLK_BUILD_BENCHMARKS=OFF >"$build.configure.log" 2>&1 ||
      { cat "$build.configure.log"; failed "configure of $name"; }
    "$CMAKE" --build "$build" -j "$JOBS" --target tarvolk >"$build.build.log" 2>&1 ||
      { tail -n 40 "$build.build.log"; failed "build of $name"; }
    builds+=("$name")
  done
done

OUT="$WORK_DIR/out"
rm -rf "$OUT"
# run_all NAME BUILD [ENV=VALUE...]: every run through the programs of BUILD, into OUT/NAME.
run_all() {
  local name="$1" build="$2"
  shift 2
  for run in "${RUNS[@]}"; do
    IFS='|' read -r label options answers <<<"$run"
    dir="$OUT/$name/$label"
    mkdir -p "$dir"
    status=0
    # shellcheck disable=SC2086
    (cd "$dir" && printf %b "$answers" | env "$@" "$WORK_DIR/$build/tarvolk" $options >stdout.txt \
      2>stderr.txt) || status=$?
    [ "$status" -eq 0 ] || { cat "$dir/stderr.txt"; failed "$name: $label exited with $status"; }
    [ ! -s "$dir/stderr.txt" ] || { cat "$dir/stderr.txt"; failed "$name: $label wrote to stderr"; }
  done
}
outputs=()
for name in "${builds[@]}"; do
  run_all "$name" "$name"
  outputs+=("$name")
done
# glibc picks its sin, cos and atan by the processor (with or without fused multiply-add);
# the first build once more on the plain SSE2 variants stands for a processor without FMA.
run_all "${builds[0]}-libm-sse2" "${builds[0]}" GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX,-AVX2,-FMA,-FMA4
outputs+=("${builds[0]}-libm-sse2")

# The runs must have made what they were asked for, or equal bytes would prove little.
reference="$OUT/${builds[0]}"
for run in "${RUNS[@]}"; do
  IFS='|' read -r label options answers <<<"$run"
  frames=$(printf %b "$answers" | head -n 1)
  count=$(find "$reference/$label" -name 'TEST*.DAT' | wc -l)
  [ "$count" -eq "$frames" ] || failed "$label made $count frame files, expected $frames"
done
[ "$(wc -l <"$reference/default/TEST01.DAT")" -eq 771 ] ||
  failed "the default TEST01.DAT does not have 771 lines"
! cmp -s "$reference/bent/TEST01.DAT" "$reference/bent/TEST02.DAT" ||
  failed "the bent run's first two frames are equal: the wave does not bend the body"
! cmp -s "$reference/bent/TEST01.DAT" "$reference/default/TEST01.DAT" ||
  failed "the bent run's first frame equals the default one"

differences=0
for name in "${outputs[@]:1}"; do
  if diff -r -q "$reference" "$OUT/$name" >"$WORK_DIR/diff-$name.txt"; then
    echo "reproducible-bytes: ${builds[0]} and $name: identical ($(find "$OUT/$name" -type f | wc -l) files)"
    continue
  fi
  differences=1
  echo "reproducible-bytes: ${builds[0]} and $name differ:"
  cat "$WORK_DIR/diff-$name.txt"
  # The first differing lines of the first differing file.
  first=$(grep -m 1 '^Files ' "$WORK_DIR/diff-$name.txt" | awk '{print $2" "$4}' || true)
  if [ -n "$first" ]; then
    # shellcheck disable=SC2086
    diff $first | head -n 12 || true
  fi
done
[ "$differences" -eq 0 ] || failed "the frame bytes depend on the build"
echo "reproducible-bytes: all ${#outputs[@]} runs of the ${#builds[@]} builds wrote identical bytes"
