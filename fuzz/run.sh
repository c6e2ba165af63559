#!/usr/bin/env bash
# Builds one libFuzzer target with clang in a build tree of its own and runs it for a bounded
# time: run.sh <source dir> <build dir> <target> <seconds>. Exits 77 (skipped) without clang.
set -euo pipefail
src=$1 build=$2 target=$3 seconds=$4
compiler=
for candidate in clang++-19 clang++-18 clang++-17 clang++-16 clang++; do
  command -v "$candidate" >/dev/null || continue
  major=$("$candidate" -dumpversion | cut -d. -f1)
  if [ "$major" -ge 16 ]; then compiler=$candidate; break; fi
done
if [ -z "$compiler" ]; then
  echo "no clang++ 16 or later found: fuzzing skipped"
  exit 77
fi
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DFWTALLY_BUILD_FUZZ=ON -DFWTALLY_BUILD_TESTS=OFF -DFWTALLY_BUILD_BENCH=OFF \
  -DFWTALLY_SANITIZE=address,undefined >/dev/null
cmake --build "$build" --target "$target" -- -j2 | tail -n 30
corpus="$build/corpus-$target"
mkdir -p "$corpus"
seeds="$src/fuzz/corpus/${target%_fuzz}"
# A time-out per input catches hangs; the sanitizers catch crashes and leaks.
"$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
  -print_final_stats=1 "$corpus" "$seeds"
