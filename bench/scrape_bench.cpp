// A whole scrape of the metrics handler over the real collector and a fake iptables-save that
// cats a generated dump, per content coding, next to running that fake tool alone.
#include <sys/resource.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench/dump_generator.h"
#include "internal/exporter/prometheus.h"
#include "internal/metrics/collector.h"
#include "internal/parser/child_process.h"
#include "pkg/prom/handler.h"

namespace {

namespace beast_http = boost::beast::http;

// A directory first on PATH whose iptables-save prints the dump of `rules` rules.
std::uintmax_t useFakeTool(int rules) {
  static std::map<int, std::filesystem::path> dirs;
  static const std::string original_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  auto [it, added] = dirs.try_emplace(rules);
  if (added) {
    it->second =
        std::filesystem::temp_directory_path() /
        ("fwtally-scrape-bench-" + std::to_string(::getpid()) + "-" + std::to_string(rules));
    std::filesystem::create_directories(it->second);
    std::ofstream(it->second / "dump") << bench::GenerateDump(rules);
    std::ofstream(it->second / "iptables-save")
        << "#!/bin/sh\nexec /bin/cat '" << (it->second / "dump").string() << "'\n";
    std::filesystem::permissions(it->second / "iptables-save", std::filesystem::perms::owner_all);
  }
  ::setenv("PATH", (it->second.string() + ":" + original_path).c_str(), 1);
  return std::filesystem::file_size(it->second / "dump");
}

// Counts the body as a socket would take it, chunk by chunk.
class countingWriter final : public http::ResponseWriter {
 public:
  http::HeaderFields& Header() override { return header; }
  void WriteHeader(unsigned code) override {
    if (status == 0) status = code;
  }
  errors::Status Write(std::string_view data) override {
    if (status == 0) status = 200;
    bytes += data.size();
    ++writes;
    if (status != 200 && body.size() < 2000) body.append(data.substr(0, 2000));
    return {};
  }
  http::HeaderFields header;
  unsigned status = 0;
  std::size_t bytes = 0;
  std::size_t writes = 0;
  std::string body;  // the start of a failure's text
};

double maxRssMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;
}

void BM_ToolAlone(benchmark::State& state) {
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
BENCHMARK(BM_ToolAlone)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Arguments: rules, then 0 identity, 1 gzip, 2 zstd, 3 delimited protocol buffers.
void BM_Scrape(benchmark::State& state) {
  const auto dump_bytes = useFakeTool(static_cast<int>(state.range(0)));
  exporter::Registry list;
  list.Register(metrics::NewIptablesCollector());
  prom::Registry registry;
  exporter::RegisterPrometheus(registry, list);

  http::Request request(beast_http::verb::get, "/metrics", 11);
  static const char* const kEncodings[] = {"identity", "gzip", "zstd", "identity"};
  request.set(beast_http::field::accept_encoding, kEncodings[state.range(1)]);
  if (state.range(1) == 3) {
    request.set(beast_http::field::accept,
                "application/vnd.google.protobuf;proto=io.prometheus.client.MetricFamily;"
                "encoding=delimited");
  }
  countingWriter last;
  for (auto _ : state) {
    countingWriter writer;
    prom::ServeMetrics(registry, request, writer);
    if (writer.status != 200) {
      state.SkipWithError(writer.body.c_str());
      return;
    }
    last.bytes = writer.bytes;
    last.writes = writer.writes;
  }
  state.counters["body_MB"] = static_cast<double>(last.bytes) / 1e6;
  state.counters["writes"] = static_cast<double>(last.writes);
  state.counters["dump_MB"] = static_cast<double>(dump_bytes) / 1e6;
  state.counters["max_rss_MiB"] = maxRssMiB();
}
BENCHMARK(BM_Scrape)
    ->ArgsProduct({{100000}, {0, 1, 2, 3}})
    ->ArgNames({"rules", "coding"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
