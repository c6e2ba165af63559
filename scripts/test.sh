#!/usr/bin/env bash
# Builds everything and runs every test; ends with CTest's summary line.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFWTALLY_BUILD_BENCH=OFF >/dev/null
cmake --build build
ctest --test-dir build --output-on-failure --timeout 600 -LE bench -j2
