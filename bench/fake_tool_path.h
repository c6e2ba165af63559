// The fake iptables-save of the benchmarks: a script that prints a generated dump, first on
// this process's PATH, so that the collector runs it in place of the real tool.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

namespace bench {

// Puts first on PATH a directory whose iptables-save prints GenerateDump(rules). Each count
// gets its own directory, made once and removed when the process ends, so a benchmark can
// switch between counts cheaply. Returns the dump's size in bytes.
std::uintmax_t UseFakeTool(int rules);

// The body of a benchmark of the fake tool alone for state.range(0) rules: each iteration
// starts "iptables-save -c" as the collector does, reads all it prints, and reaps it.
void ToolAlone(benchmark::State& state);

}  // namespace bench
