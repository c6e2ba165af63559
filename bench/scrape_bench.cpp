// A whole scrape of the metrics handler over the real collector and a fake iptables-save that
// cats a generated dump, per content coding, next to running that fake tool alone.
#include <sys/resource.h>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/fake_tool_path.h"
#include "internal/exporter/prometheus.h"
#include "internal/metrics/collector.h"
#include "pkg/prom/handler.h"

namespace {

namespace beast_http = boost::beast::http;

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
  bench::ToolAlone(state);
}
BENCHMARK(BM_ToolAlone)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Arguments: rules, then 0 identity, 1 gzip, 2 zstd, 3 delimited protocol buffers.
void BM_Scrape(benchmark::State& state) {
  const auto dump_bytes = bench::UseFakeTool(static_cast<int>(state.range(0)));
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
