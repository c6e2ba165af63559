// One Collect against a fake iptables-save that cats a generated dump, next to the cost of
// running that script alone (start it, read its output, reap it).
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench/dump_generator.h"
#include "internal/metrics/collector.h"
#include "internal/parser/child_process.h"

namespace {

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
  void AddError(const prom::Desc&, errors::Error error) override { failure = error.Message(); }

  std::vector<std::shared_ptr<const void>> retained;
  std::size_t samples = 0;
  std::string failure;
};

// A directory first on PATH whose iptables-save prints the dump of `rules` rules.
void useFakeTool(int rules) {
  static std::map<int, std::filesystem::path> dirs;
  static const std::string original_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  auto [it, added] = dirs.try_emplace(rules);
  if (added) {
    it->second = std::filesystem::temp_directory_path() /
                 ("fwtally-bench-" + std::to_string(::getpid()) + "-" + std::to_string(rules));
    std::filesystem::create_directories(it->second);
    std::ofstream(it->second / "dump") << bench::GenerateDump(rules);
    std::ofstream(it->second / "iptables-save")
        << "#!/bin/sh\nexec /bin/cat '" << (it->second / "dump").string() << "'\n";
    std::filesystem::permissions(it->second / "iptables-save", std::filesystem::perms::owner_all);
  }
  ::setenv("PATH", (it->second.string() + ":" + original_path).c_str(), 1);
}

void BM_ScriptAlone(benchmark::State& state) {
  useFakeTool(static_cast<int>(state.range(0)));
  std::vector<char> buffer(1 << 20);
  for (auto _ : state) {
    auto tool = parser::ChildProcess::Start({"iptables-save", "-c"});
    if (!tool) {
      state.SkipWithError(tool.error().Message().c_str());
      return;
    }
    while (::read(tool->output().get(), buffer.data(), buffer.size()) > 0) {
    }
    tool->output().reset();
    benchmark::DoNotOptimize(tool->Wait());
  }
}
BENCHMARK(BM_ScriptAlone)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_Collect(benchmark::State& state) {
  useFakeTool(static_cast<int>(state.range(0)));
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
