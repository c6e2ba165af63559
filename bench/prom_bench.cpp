// Gathering and encoding a scrape the size of a 100k-rule dump (about 271k samples), in every
// format and coding, and the gzip choice: zlib streaming against libdeflate on the whole body.
#include <benchmark/benchmark.h>

#include <libdeflate.h>
#include <sys/resource.h>
#include <zlib.h>

#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "pkg/prom/buffer.h"
#include "pkg/prom/compress.h"
#include "pkg/prom/proto_encoder.h"
#include "pkg/prom/registry.h"
#include "pkg/prom/text_encoder.h"

namespace {

// Spread over kChains chains, these make two or three rules per chain.
constexpr int kRules = 100'000;
constexpr int kChains = 35'500;  // 2 + 2 * chains + 2 * rules = 271'002 samples

// The texts of a synthetic reading, held as a collector holds its parsed dump.
struct Reading {
  // Chains take these names in turn, by chain index modulo 3.
  std::vector<std::string> tables{"filter", "nat", "mangle"};
  std::vector<std::string> chains;
  std::vector<std::string> rules;
};

// Each Collect gives two scrape gauges, then two policy counters per chain and two counters per
// rule, with every label a view into the shared Reading.
class syntheticCollector final : public prom::Collector {
 public:
  syntheticCollector() : reading_(std::make_shared<Reading>()) {
    for (int c = 0; c < kChains; ++c) reading_->chains.push_back(fmt::format("chain-{:05}", c));
    for (int r = 0; r < kRules; ++r) {
      reading_->rules.push_back(fmt::format(
          "-s 10.{}.{}.0/24 -p tcp -m tcp --dport {} -m comment --comment \"rule {}\" -j ACCEPT",
          r / 65536, (r / 256) % 256, 1024 + r % 50000, r));
    }
  }
  void Describe(std::vector<const prom::Desc*>&) const override {}
  void Collect(prom::Sink& sink) const override {
    // Retained before any Add, so the sink holds the Reading that the label views point into.
    sink.Retain(reading_);
    sink.Add(duration_, prom::ValueType::kGauge, 0.123, {});
    sink.Add(success_, prom::ValueType::kGauge, 1, {});
    const auto& r = *reading_;
    int rule = 0;
    for (int c = 0; c < kChains; ++c) {
      const std::string_view table = r.tables[c % 3];
      const std::string_view chain = r.chains[c];
      const std::string_view policy[] = {table, chain, "ACCEPT"};
      sink.Add(default_packets_, prom::ValueType::kCounter, c * 7.0, policy);
      sink.Add(default_bytes_, prom::ValueType::kCounter, c * 7000.0, policy);
      // Rules spread over the chains, a few per chain.
      const int end = static_cast<int>(static_cast<long>(kRules) * (c + 1) / kChains);
      for (; rule < end; ++rule) {
        const std::string_view labels[] = {table, chain, r.rules[rule]};
        sink.Add(rule_packets_, prom::ValueType::kCounter, rule * 13.0, labels);
        sink.Add(rule_bytes_, prom::ValueType::kCounter, rule * 1500.0 + 0.0, labels);
      }
    }
  }

 private:
  std::shared_ptr<Reading> reading_;
  prom::Desc duration_{"fwtally_scrape_duration_seconds", "Duration of scraping iptables.", {}, {}};
  prom::Desc success_{"fwtally_scrape_success", "Whether scraping iptables succeeded.", {}, {}};
  prom::Desc default_bytes_{"iptables_default_bytes_total",
                            "Total bytes matching a chain's default policy.",
                            {},
                            {"table", "chain", "policy"}};
  prom::Desc default_packets_{"iptables_default_packets_total",
                              "Total packets matching a chain's default policy.",
                              {},
                              {"table", "chain", "policy"}};
  prom::Desc rule_bytes_{
      "iptables_rule_bytes_total", "Total bytes matching a rule.", {}, {"table", "chain", "rule"}};
  prom::Desc rule_packets_{"iptables_rule_packets_total",
                           "Total packets matching a rule.",
                           {},
                           {"table", "chain", "rule"}};
};

// Drops the data and only counts it, so body size is measured without storing the body.
class countingWriter final : public prom::Writer {
 public:
  errors::Status Write(std::string_view data) override {
    bytes += data.size();
    return {};
  }
  std::size_t bytes = 0;
};

// Keeps the whole body, for the gzip benchmarks' input.
class stringWriter final : public prom::Writer {
 public:
  errors::Status Write(std::string_view data) override {
    text.append(data);
    return {};
  }
  std::string text;
};

// Allocated on first call and never deleted, so it stays valid for the whole process.
const prom::Registry& registry() {
  static prom::Registry* registry = [] {
    auto* r = new prom::Registry;
    r->Register(std::make_shared<syntheticCollector>());
    return r;
  }();
  return *registry;
}

// ru_maxrss is the peak of the whole process so far in KiB on Linux, so it is not per benchmark;
// /1024 gives MiB.
void setCounters(benchmark::State& state, std::size_t bytes) {
  state.counters["body_bytes"] = static_cast<double>(bytes);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["max_rss_MiB"] = usage.ru_maxrss / 1024.0;
}

// The values are the benchmark arguments 0 to 3, in ArgName's order.
enum Kind { kIdentity, kGzip, kZstd, kProtobuf };

void BM_GatherEncode(benchmark::State& state) {
  const Kind kind = static_cast<Kind>(state.range(0));
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto gathered = registry().Gather();
    if (!gathered) state.SkipWithError("gathering failed");
    countingWriter sink;
    std::unique_ptr<prom::CompressWriter> compressor;
    if (kind == kGzip) compressor = prom::NewGzipWriter(sink);
    if (kind == kZstd) compressor = prom::NewZstdWriter(sink);
    // Encoders write through the buffer into the compressor when there is one, else straight into
    // the counter.
    prom::BufferedWriter out(compressor ? static_cast<prom::Writer&>(*compressor) : sink);
    for (const prom::Family& family : gathered->families) {
      if (kind == kProtobuf) {
        prom::EncodeProtoDelimited(family, out);
      } else {
        prom::EncodeText(family, out);
      }
    }
    // Flush comes before Close so buffered bytes reach the compressor before it finishes its
    // stream.
    out.Flush();
    if (compressor) compressor->Close();
    // The size of the last iteration's body, compressed or not.
    bytes = sink.bytes;
  }
  setCounters(state, bytes);
}
BENCHMARK(BM_GatherEncode)
    ->Arg(kIdentity)
    ->Arg(kGzip)
    ->Arg(kZstd)
    ->Arg(kProtobuf)
    ->ArgName("identity0_gzip1_zstd2_proto3")
    ->Unit(benchmark::kMillisecond);

// Gathering alone, to set against the encode timings; no body, so body_bytes is 0.
void BM_GatherOnly(benchmark::State& state) {
  for (auto _ : state) {
    auto gathered = registry().Gather();
    benchmark::DoNotOptimize(gathered);
  }
  setCounters(state, 0);
}
BENCHMARK(BM_GatherOnly)->Unit(benchmark::kMillisecond);

// Built once and shared, so both gzip benchmarks compress the same text.
const std::string& textBody() {
  static const std::string body = [] {
    stringWriter sink;
    auto gathered = registry().Gather();
    prom::BufferedWriter out(sink);
    for (const prom::Family& family : gathered->families) prom::EncodeText(family, out);
    out.Flush();
    return sink.text;
  }();
  return body;
}

// The gzip choice: zlib fed in 128 KiB pieces, as the handler streams, against libdeflate,
// which can only compress a whole buffer, both at the default level 6.
void BM_GzipZlibStreaming(benchmark::State& state) {
  const std::string& body = textBody();
  std::size_t bytes = 0;
  for (auto _ : state) {
    countingWriter sink;
    auto gzip = prom::NewGzipWriter(sink);
    // substr clamps the last piece to what remains: a 300 KiB body goes as 128, 128 and 44 KiB.
    for (std::size_t at = 0; at < body.size(); at += 128 * 1024) {
      gzip->Write(std::string_view(body).substr(at, 128 * 1024));
    }
    gzip->Close();
    bytes = sink.bytes;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
  setCounters(state, bytes);
}
BENCHMARK(BM_GzipZlibStreaming)->Unit(benchmark::kMillisecond);

void BM_GzipLibdeflateWhole(benchmark::State& state) {
  const std::string& body = textBody();
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(6);
  // The output buffer is sized once with the bound, outside the timed loop, so only compression is
  // timed.
  std::string out(libdeflate_gzip_compress_bound(compressor, body.size()), '\0');
  std::size_t bytes = 0;
  for (auto _ : state) {
    // The returned value is the compressed size; libdeflate returns 0 when the output does not
    // fit.
    bytes = libdeflate_gzip_compress(compressor, body.data(), body.size(), out.data(), out.size());
  }
  libdeflate_free_compressor(compressor);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
  setCounters(state, bytes);
}
BENCHMARK(BM_GzipLibdeflateWhole)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
