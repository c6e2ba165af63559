// Parser throughput on generated dumps, from memory and through a descriptor, and the model's
// size against the dump's.
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "bench/dump_generator.h"
#include "internal/parser/parser.h"

namespace {

const std::string& dump(int rules) {
  static std::map<int, std::string> dumps;
  auto [it, added] = dumps.try_emplace(rules);
  if (added) it->second = bench::GenerateDump(rules);
  return it->second;
}

std::size_t heapInUse() {
  struct mallinfo2 info = ::mallinfo2();
  return info.uordblks + info.hblkhd;
}

void setCounters(benchmark::State& state, const parser::Tables& tables, std::size_t dump_size) {
  std::size_t chains = 0, rules = 0;
  for (const auto& [name, table] : tables.ByName) {
    chains += table.Chains.size();
    for (const auto& [chain_name, chain] : table.Chains) rules += chain.Rules.size();
  }
  state.counters["chains"] = static_cast<double>(chains);
  state.counters["rules"] = static_cast<double>(rules);
  state.counters["samples"] = static_cast<double>(2 + 2 * chains + 2 * rules);
  state.counters["dump_MB"] = static_cast<double>(dump_size) / 1e6;
}

void BM_ParseFromMemory(benchmark::State& state) {
  const std::string& text = dump(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto tables = parser::ParseDump(text);
    benchmark::DoNotOptimize(tables);
    // Freeing the model belongs to whoever used it, not to the parse.
    state.PauseTiming();
    tables = {};
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));

  // The model's heap size, measured once outside the timed loop.
  std::size_t before = heapInUse();
  auto tables = parser::ParseDump(text);
  std::size_t model = heapInUse() - before;
  state.counters["model_per_dump_byte"] =
      static_cast<double>(model) / static_cast<double>(text.size());
  setCounters(state, *tables, text.size());
}
BENCHMARK(BM_ParseFromMemory)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Through read() calls on a descriptor, as the runner reads the tool's pipe.
void BM_ParseFromDescriptor(benchmark::State& state) {
  const std::string& text = dump(static_cast<int>(state.range(0)));
  int fd = ::memfd_create("dump", MFD_CLOEXEC);
  if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    state.SkipWithError("memfd");
    return;
  }
  for (auto _ : state) {
    ::lseek(fd, 0, SEEK_SET);
    parser::FdReader reader(fd);
    auto tables = parser::ParseDump(reader);
    benchmark::DoNotOptimize(tables);
  }
  ::close(fd);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseFromDescriptor)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
