#!/usr/bin/env bash
# Builds the libFuzzer target options_fuzzer with clang++ (AddressSanitizer and
# UndefinedBehaviorSanitizer on, assertions kept) in its own build tree, replays the seed
# corpus tests/fuzz/options-corpus, then fuzzes the command line and config text for a few
# seconds from a copy of it, with the option names of tests/fuzz/options.dict. Any crash, sanitizer report, invariant violation, time-out or
# out-of-memory fails the script; the input that caused it is left in WORK_DIR/artifacts/.
#
#   tests/fuzz/options-fuzz.sh [WORK_DIR [SECONDS]]
#
# WORK_DIR defaults to build-options-fuzz/ beside the sources, SECONDS to 5 (or
# $FUZZ_SECONDS). Exit status: 0 no finding, 1 a finding or a failed build, 77 no clang++ or
# no libFuzzer (the test is then skipped).
set -euo pipefail

SRC_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
WORK_DIR="${1:-$SRC_DIR/build-options-fuzz}"
SECONDS_TO_RUN="${2:-${FUZZ_SECONDS:-5}}"
CMAKE="${CMAKE:-cmake}"
CLANGXX="${FUZZ_CXX:-clang++}"
JOBS="${TARVOLK_BUILD_JOBS:-$(($(nproc) < 4 ? $(nproc) : 4))}"

skip() {
  echo "options-fuzz: SKIPPED: $*"
  exit 77
}

command -v "$CLANGXX" >/dev/null 2>&1 || skip "$CLANGXX not found"
mkdir -p "$WORK_DIR"
WORK_DIR="$(cd "$WORK_DIR" && pwd)"

# libFuzzer comes with clang's runtime libraries, which are packaged apart from clang.
probe_dir="$WORK_DIR/probe"
mkdir -p "$probe_dir"
printf '%s\n' '#include <cstddef>' '#include <cstdint>' \
  'extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }' \
  >"$probe_dir/probe.cpp"
if ! "$CLANGXX" -fsanitize=fuzzer,address,undefined "$probe_dir/probe.cpp" \
  -o "$probe_dir/probe" >"$probe_dir/probe.log" 2>&1; then
  cat "$probe_dir/probe.log"
  skip "$CLANGXX cannot link a libFuzzer target (is the clang runtime package installed?)"
fi

BUILD_DIR="$WORK_DIR/build"
echo "options-fuzz: configuring $BUILD_DIR with $CLANGXX"
# RelWithDebInfo without -DNDEBUG: the library's assertions stay on while fuzzing.
if ! "$CMAKE" -S "$SRC_DIR" -B "$BUILD_DIR" \
  -DCMAKE_CXX_COMPILER="$CLANGXX" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g" \
  -DTARVOLK_FUZZ=ON \
  -DBUILD_TESTING=OFF \
  -DTARVOLK_BUILD_BENCHMARKS=OFF >"$WORK_DIR/configure.log" 2>&1; then
  cat "$WORK_DIR/configure.log"
  echo "options-fuzz: FAILED: configure"
  exit 1
fi
echo "options-fuzz: building options_fuzzer"
if ! "$CMAKE" --build "$BUILD_DIR" --target options_fuzzer -j "$JOBS" >"$WORK_DIR/build.log" 2>&1; then
  cat "$WORK_DIR/build.log"
  echo "options-fuzz: FAILED: build"
  exit 1
fi
FUZZER="$BUILD_DIR/tests/fuzz/options_fuzzer"

CORPUS="$WORK_DIR/corpus"
ARTIFACTS="$WORK_DIR/artifacts"
rm -rf "$CORPUS" "$ARTIFACTS"
mkdir -p "$CORPUS" "$ARTIFACTS"
cp "$SRC_DIR"/tests/fuzz/options-corpus/* "$CORPUS"/

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# libFuzzer's own exit codes for a finding must not look like a skip.
FUZZ_FLAGS=(-timeout=20 -rss_limit_mb=2048 -error_exitcode=3 -timeout_exitcode=4
  -artifact_prefix="$ARTIFACTS/" -dict="$SRC_DIR/tests/fuzz/options.dict")

echo "options-fuzz: replaying the seed corpus"
status=0
"$FUZZER" "${FUZZ_FLAGS[@]}" "$SRC_DIR"/tests/fuzz/options-corpus/* >"$WORK_DIR/replay.log" 2>&1 ||
  status=$?
if [ "$status" -ne 0 ]; then
  tail -n 60 "$WORK_DIR/replay.log"
  echo "options-fuzz: FAILED: a seed input, exit status $status"
  exit 1
fi

echo "options-fuzz: fuzzing for ${SECONDS_TO_RUN}s"
"$FUZZER" "${FUZZ_FLAGS[@]}" -max_total_time="$SECONDS_TO_RUN" -print_final_stats=1 \
  "$CORPUS" >"$WORK_DIR/fuzz.log" 2>&1 || status=$?

grep -E '^(#[0-9]+ +DONE|Done [0-9]+ runs|stat::number_of_executed_units)' "$WORK_DIR/fuzz.log" || true
findings=$(find "$ARTIFACTS" -type f | wc -l)
if [ "$status" -ne 0 ] || [ "$findings" -ne 0 ]; then
  tail -n 60 "$WORK_DIR/fuzz.log"
  echo "options-fuzz: FAILED: exit status $status, $findings finding(s) in $ARTIFACTS:"
  ls -l "$ARTIFACTS"
  exit 1
fi
echo "options-fuzz: no finding"
