#!/usr/bin/env bash
# Builds and runs one sanitized tree beside the main build:
#   sanitize.sh asan   AddressSanitizer + UndefinedBehaviorSanitizer (LeakSanitizer at exit) in
#                      build-asan: every unit test and the end-to-end and load tests;
#   sanitize.sh tsan   ThreadSanitizer in build-tsan: only the tests labelled `concurrency`.
# The end-to-end and load tests start the fwtally binary of the same tree, so the service runs
# sanitized too; a report on a child's stderr fails the test that started it (tests/support).
# Says how long each phase took; exits non-zero when the build or any test fails. Options of
# your own in ASAN_OPTIONS, UBSAN_OPTIONS or TSAN_OPTIONS come after ours and win.
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-}
jobs=${JOBS:-2}

# -O1 -g1: a sanitized build is about finding faults, not speed; it compiles and links much
# faster than -O2 -g and still gives file:line stacks. Benchmarks are not built.
configure() {
  cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=Sanitize -DCMAKE_CXX_FLAGS_SANITIZE="-O1 -g1" \
    -DFWTALLY_BUILD_BENCH=OFF -DFWTALLY_SANITIZE="$2" >/dev/null
}

# Runs a phase and says how long it took, for keeping CI time in view.
timed() {
  local name=$1 start=$SECONDS
  shift
  "$@"
  echo "sanitize $kind: $name took $((SECONDS - start)) s"
}

case $kind in
  asan)
    timed configure configure build-asan address,undefined
    timed build cmake --build build-asan -- -j"$jobs"
    export ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1:strict_init_order=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}
    export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}
    # Left out: fuzz (its targets already run under these sanitizers, in trees of their own),
    # bench (not built), alerts (promtool and rule files, none of our code) and package (a
    # Debian package of a sanitized binary tells nothing the plain build's test does not).
    timed tests ctest --test-dir build-asan --output-on-failure --timeout 900 --no-tests=error -j"$jobs" \
      -LE '^(bench|fuzz|alerts|package)$'
    ;;
  tsan)
    timed configure configure build-tsan thread
    # Only what the selected tests need: their executables and the service binary.
    timed build cmake --build build-tsan --target fwtally_concurrency_tests -- -j"$jobs"
    export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1${TSAN_OPTIONS:+:$TSAN_OPTIONS}"
    # ThreadSanitizer's fixed memory layout fails on kernels with more address-space
    # randomisation than it expects ("unexpected memory mapping"); its children inherit the
    # personality without randomisation.
    timed tests setarch "$(uname -m)" -R \
      ctest --test-dir build-tsan --output-on-failure --timeout 900 --no-tests=error -j"$jobs" -L '^concurrency$'
    ;;
  *)
    echo "usage: $0 asan|tsan" >&2
    exit 2
    ;;
esac
