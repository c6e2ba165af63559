#!/usr/bin/env bash
# Builds a release binary and starts the service with its defaults (127.0.0.1:8080).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DFWTALLY_BUILD_TESTS=OFF -DFWTALLY_BUILD_BENCH=OFF >/dev/null
cmake --build build-release --target fwtally
exec ./build-release/fwtally "$@"
