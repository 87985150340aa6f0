#!/usr/bin/env bash
# Builds the libFuzzer target run_fuzzer with clang++ (AddressSanitizer and
# UndefinedBehaviorSanitizer on, assertions kept) in its own build tree, replays the whole
# corpus of tests/fuzz/corpus (a copy of it: what the run adds never lands in the sources),
# then fuzzes a whole run for a bounded time, starting from everything earlier runs found.
# Any crash, sanitizer report, invariant violation, time-out or out-of-memory fails the
# script; the input that caused it is left in WORK_DIR/artifacts/.
#
#   tests/fuzz/run-fuzzer.sh [WORK_DIR [SECONDS]]
#
# WORK_DIR defaults to build-fuzz-run/ beside the sources, SECONDS to 10 (or $FUZZ_SECONDS).
# Exit status: 0 no finding, 1 a finding or a failed build, 77 no clang++ or no libFuzzer
# (the test is then skipped).
set -euo pipefail

SRC_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
WORK_DIR="${1:-$SRC_DIR/build-fuzz-run}"
SECONDS_TO_RUN="${2:-${FUZZ_SECONDS:-10}}"
CMAKE="${CMAKE:-cmake}"
CLANGXX="${FUZZ_CXX:-clang++}"
JOBS="${TARVOLK_BUILD_JOBS:-$(($(nproc) < 4 ? $(nproc) : 4))}"

skip() {
  echo "run-fuzzer: SKIPPED: $*"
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
echo "run-fuzzer: configuring $BUILD_DIR with $CLANGXX"
# RelWithDebInfo without -DNDEBUG: the library's assertions stay on while fuzzing.
if ! "$CMAKE" -S "$SRC_DIR" -B "$BUILD_DIR" \
  -DCMAKE_CXX_COMPILER="$CLANGXX" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g" \
  -DTARVOLK_FUZZ=ON \
  -DBUILD_TESTING=OFF \
  -DTARVOLK_BUILD_BENCHMARKS=OFF >"$WORK_DIR/configure.log" 2>&1; then
  cat "$WORK_DIR/configure.log"
  echo "run-fuzzer: FAILED: configure"
  exit 1
fi
echo "run-fuzzer: building run_fuzzer"
if ! "$CMAKE" --build "$BUILD_DIR" --target run_fuzzer -j "$JOBS" >"$WORK_DIR/build.log" 2>&1; then
  cat "$WORK_DIR/build.log"
  echo "run-fuzzer: FAILED: build"
  exit 1
fi
FUZZER="$BUILD_DIR/tests/fuzz/run_fuzzer"

# A fresh copy of the seed corpus: what the run adds never lands in the sources.
CORPUS="$WORK_DIR/corpus"
ARTIFACTS="$WORK_DIR/artifacts"
rm -rf "$CORPUS" "$ARTIFACTS"
mkdir -p "$CORPUS" "$ARTIFACTS"
cp "$SRC_DIR"/tests/fuzz/corpus/* "$CORPUS"/

echo "run-fuzzer: replaying $(find "$CORPUS" -type f | wc -l) corpus inputs, then fuzzing for ${SECONDS_TO_RUN}s"
# libFuzzer's own exit codes for a finding (77 for a crash by default) must not look like
# a skip, so they are set apart explicitly; -timeout catches a run that hangs.
status=0
ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}" \
  UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}" \
  "$FUZZER" -max_total_time="$SECONDS_TO_RUN" -timeout=20 -rss_limit_mb=2048 \
  -error_exitcode=3 -timeout_exitcode=4 -print_final_stats=1 \
  -artifact_prefix="$ARTIFACTS/" "$CORPUS" >"$WORK_DIR/fuzz.log" 2>&1 || status=$?

# The coverage after the replay and at the end (edges and features), then the verdict.
grep -E '^(#[0-9]+[[:space:]]+(INITED|DONE)|Done [0-9]+ runs|stat::number_of_executed_units)' \
  "$WORK_DIR/fuzz.log" || true
findings=$(find "$ARTIFACTS" -type f | wc -l)
if [ "$status" -ne 0 ] || [ "$findings" -ne 0 ]; then
  tail -n 60 "$WORK_DIR/fuzz.log"
  echo "run-fuzzer: FAILED: exit status $status, $findings finding(s) in $ARTIFACTS:"
  ls -l "$ARTIFACTS"
  exit 1
fi
echo "run-fuzzer: no finding"
