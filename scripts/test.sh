#!/usr/bin/env bash
# Builds everything and runs every test, then the sanitized runs (scripts/sanitize.sh): ASan with
# UBSan over the unit, end-to-end and load tests, TSan over the concurrency tests. Every phase
# runs even when an earlier one failed; the last line sums them up, and the exit status is
# non-zero when any failed.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh

# Chained by hand: errexit does not apply inside a function called as a condition.
main() {
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFWTALLY_BUILD_BENCH=OFF >/dev/null &&
    cmake --build build &&
    ctest --test-dir build --output-on-failure --timeout 600 -LE bench -j2
}

summary=() failed=0
for phase in main asan tsan; do
  start=$SECONDS
  if [ "$phase" = main ]; then main && result=passed || result=FAILED
  else ./scripts/sanitize.sh "$phase" && result=passed || result=FAILED
  fi
  [ "$result" = passed ] || failed=1
  summary+=("$phase $result ($((SECONDS - start)) s)")
done
echo "test.sh: ${summary[*]}"
exit "$failed"
