// One Collect against a fake iptables-save that cats a generated dump, next to the cost of
// running that script alone (start it, read its output, reap it).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/fake_tool_path.h"
#include "internal/metrics/collector.h"

namespace {

// Counts samples and keeps every retained block alive for the sink's lifetime.
class CountingSink : public prom::Sink {
 public:
  void Retain(std::shared_ptr<const void> storage) override {
    retained.push_back(std::move(storage));
  }
  void Add(const prom::Desc&, prom::ValueType, double value,
           std::span<const std::string_view> labels) override {
    ++samples;
    benchmark::DoNotOptimize(value);
    benchmark::DoNotOptimize(labels.data());
  }
  // Only the last error is kept; a later one overwrites the message.
  void AddError(const prom::Desc&, errors::Error error) override { failure = error.Message(); }

  std::vector<std::shared_ptr<const void>> retained;
  std::size_t samples = 0;
  std::string failure;
};

void BM_ScriptAlone(benchmark::State& state) {
  bench::ToolAlone(state);
}
BENCHMARK(BM_ScriptAlone)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A fresh sink per iteration keeps the count and error to one Collect; any error skips the
// benchmark. The samples counter reports the last iteration's count.
void BM_Collect(benchmark::State& state) {
  bench::UseFakeTool(static_cast<int>(state.range(0)));
  auto collector = metrics::NewIptablesCollector();
  std::size_t samples = 0;
  for (auto _ : state) {
    CountingSink sink;
    collector->Collect(sink);
    if (!sink.failure.empty()) {
      state.SkipWithError(sink.failure.c_str());
      return;
    }
    samples = sink.samples;
  }
  state.counters["samples"] = static_cast<double>(samples);
}
BENCHMARK(BM_Collect)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
