#!/usr/bin/env bash
# Builds a libFuzzer target of tests/fuzz with clang++ (AddressSanitizer and
# UndefinedBehaviorSanitizer on, assertions kept), replays its seed corpus, then fuzzes for a
# bounded time from a copy of that corpus (what the run adds never lands in the sources).
# Any crash, sanitizer report, invariant violation, time-out or out-of-memory fails the
# script; the input that caused it is left in WORK_DIR/TARGET/artifacts/.
#
#   tests/fuzz/fuzz.sh TARGET [WORK_DIR [SECONDS]]
#
# TARGET is one of
#   run_fuzzer      a whole run held in memory, from tests/fuzz/corpus/, 10 s; the fuzzing
#                   run replays the whole corpus first and goes on from what it reached.
#   options_fuzzer  the command line and config text, from tests/fuzz/options-corpus/ with
#                   the dictionary tests/fuzz/options.dict, 5 s; each seed is replayed on its
#                   own first, so a failing seed is reported as such.
#   preview_fuzzer  the preview server's queries and renders, from tests/fuzz/preview-corpus/
#                   with the dictionary tests/fuzz/preview.dict, 5 s, each seed replayed first.
#   build           configure and build every target, fuzz nothing.
# WORK_DIR defaults to build-fuzz-check/ beside the sources. It holds one clang build tree,
# WORK_DIR/build, shared by the targets (configured and built under the lock
# WORK_DIR/build.lock, so runs of different targets may share a WORK_DIR at the same time),
# and a directory per target, WORK_DIR/TARGET/, for the corpus copy, the logs and the
# artifacts. SECONDS defaults to the target's time above, or $FUZZ_SECONDS.
# Exit status: 0 no finding, 1 a finding or a failed build, 2 an unknown TARGET, 77 no
# clang++ or no libFuzzer (the test is then skipped).
set -euo pipefail

FUZZ_TARGETS=(run_fuzzer options_fuzzer preview_fuzzer)

# What differs per target: its seed corpus and dictionary (in tests/fuzz/, none if empty),
# its default fuzzing time in seconds, and how the seeds are replayed: "in-run" lets the
# fuzzing run replay them from the corpus copy, "each-seed" runs every seed on its own first.
target_settings() {
  case "$1" in
  run_fuzzer) SEEDS=corpus DICT='' DEFAULT_SECONDS=10 REPLAY=in-run ;;
  options_fuzzer) SEEDS=options-corpus DICT=options.dict DEFAULT_SECONDS=5 REPLAY=each-seed ;;
  preview_fuzzer) SEEDS=preview-corpus DICT=preview.dict DEFAULT_SECONDS=5 REPLAY=each-seed ;;
  *) return 1 ;;
  esac
}

TARGET="${1:-}"
if [ "$TARGET" = build ]; then
  BUILD_TARGETS=("${FUZZ_TARGETS[@]}")
elif target_settings "$TARGET"; then
  BUILD_TARGETS=("$TARGET")
else
  echo "fuzz: usage: $0 TARGET [WORK_DIR [SECONDS]], TARGET one of: ${FUZZ_TARGETS[*]} build" >&2
  exit 2
fi

SRC_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
WORK_DIR="${2:-$SRC_DIR/build-fuzz-check}"
CMAKE="${CMAKE:-cmake}"
CLANGXX="${FUZZ_CXX:-clang++}"
JOBS="${TARVOLK_BUILD_JOBS:-$(($(nproc) < 4 ? $(nproc) : 4))}"
NAME="fuzz $TARGET"

skip() {
  echo "$NAME: SKIPPED: $*"
  exit 77
}

command -v "$CLANGXX" >/dev/null 2>&1 || skip "$CLANGXX not found"
mkdir -p "$WORK_DIR"
WORK_DIR="$(cd "$WORK_DIR" && pwd)"
BUILD_DIR="$WORK_DIR/build"

# One run at a time probes, configures and builds the shared tree; the others wait here.
exec 9>"$WORK_DIR/build.lock"
flock 9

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

echo "$NAME: configuring $BUILD_DIR with $CLANGXX"
# RelWithDebInfo without -DNDEBUG: the library's assertions stay on while fuzzing.
if ! "$CMAKE" -S "$SRC_DIR" -B "$BUILD_DIR" \
  -DCMAKE_CXX_COMPILER="$CLANGXX" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g" \
  -DTARVOLK_FUZZ=ON \
  -DBUILD_TESTING=OFF \
  -DTARVOLK_BUILD_BENCHMARKS=OFF >"$WORK_DIR/configure.log" 2>&1; then
  cat "$WORK_DIR/configure.log"
  echo "$NAME: FAILED: configure"
  exit 1
fi
echo "$NAME: building ${BUILD_TARGETS[*]}"
if ! "$CMAKE" --build "$BUILD_DIR" --target "${BUILD_TARGETS[@]}" -j "$JOBS" \
  >"$WORK_DIR/build.log" 2>&1; then
  cat "$WORK_DIR/build.log"
  echo "$NAME: FAILED: build"
  exit 1
fi
exec 9>&-
if [ "$TARGET" = build ]; then
  echo "$NAME: built"
  exit 0
fi

SECONDS_TO_RUN="${3:-${FUZZ_SECONDS:-$DEFAULT_SECONDS}}"
FUZZER="$BUILD_DIR/tests/fuzz/$TARGET"
RUN_DIR="$WORK_DIR/$TARGET"
CORPUS="$RUN_DIR/corpus"
ARTIFACTS="$RUN_DIR/artifacts"
rm -rf "$CORPUS" "$ARTIFACTS"
mkdir -p "$CORPUS" "$ARTIFACTS"
cp "$SRC_DIR/tests/fuzz/$SEEDS"/* "$CORPUS"/

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# libFuzzer's own exit codes for a finding (77 for a crash by default) must not look like
# a skip, so they are set apart explicitly; -timeout catches an input that hangs.
FUZZ_FLAGS=(-timeout=20 -rss_limit_mb=2048 -error_exitcode=3 -timeout_exitcode=4
  -artifact_prefix="$ARTIFACTS/")
if [ -n "$DICT" ]; then
  FUZZ_FLAGS+=(-dict="$SRC_DIR/tests/fuzz/$DICT")
fi

status=0
if [ "$REPLAY" = each-seed ]; then
  echo "$NAME: replaying the $(find "$CORPUS" -type f | wc -l) seeds of tests/fuzz/$SEEDS"
  "$FUZZER" "${FUZZ_FLAGS[@]}" "$SRC_DIR/tests/fuzz/$SEEDS"/* >"$RUN_DIR/replay.log" 2>&1 ||
    status=$?
  if [ "$status" -ne 0 ]; then
    tail -n 60 "$RUN_DIR/replay.log"
    seed=$(grep '^Running: ' "$RUN_DIR/replay.log" | tail -n 1 | cut -d ' ' -f 2-)
    echo "$NAME: FAILED: the seed ${seed:-?}, exit status $status"
    exit 1
  fi
  echo "$NAME: fuzzing for ${SECONDS_TO_RUN}s"
else
  echo "$NAME: replaying $(find "$CORPUS" -type f | wc -l) corpus inputs, then fuzzing for ${SECONDS_TO_RUN}s"
fi
"$FUZZER" "${FUZZ_FLAGS[@]}" -max_total_time="$SECONDS_TO_RUN" -print_final_stats=1 \
  "$CORPUS" >"$RUN_DIR/fuzz.log" 2>&1 || status=$?

# The coverage after the replay and at the end (edges and features), what the target says
# its inputs reached (when it says so), then the verdict.
grep -E '^(#[0-9]+[[:space:]]+(INITED|DONE)|Done [0-9]+ runs|stat::number_of_executed_units|[a-z_]+: [0-9]+ inputs:)' \
  "$RUN_DIR/fuzz.log" || true
findings=$(find "$ARTIFACTS" -type f | wc -l)
if [ "$status" -ne 0 ] || [ "$findings" -ne 0 ]; then
  tail -n 60 "$RUN_DIR/fuzz.log"
  echo "$NAME: FAILED: exit status $status, $findings finding(s) in $ARTIFACTS:"
  ls -l "$ARTIFACTS"
  exit 1
fi
echo "$NAME: no finding"
