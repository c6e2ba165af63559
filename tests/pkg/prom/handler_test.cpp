// The scrape handler end to end: collector list, registry, negotiation, compression, replies.
#include "pkg/prom/handler.h"

#include <gtest/gtest.h>

#include <zlib.h>
#include <zstd.h>

#include <google/protobuf/io/coded_stream.h>

#include "internal/exporter/prometheus.h"
#include "io/prometheus/client/metrics.pb.h"
#include "tests/pkg/prom/fakes.h"
#include "tests/pkg/prom/gunzip.h"
#include "tests/support/recording_writer.h"

namespace {

using prom::ValueType;
using prom_test::FakeSample;
using testsupport::RecordingWriter;

namespace beast_http = boost::beast::http;

// Shared iptables descriptors; samples hold their addresses, so namespace scope keeps them alive
// for every scrape.
prom_test::IptablesDescs d;

// A member of the collector list that hands over fixed samples, as the iptables collector would.
class fakeMetric final : public exporter::Metric {
 public:
  explicit fakeMetric(std::vector<FakeSample> samples) : collector_(std::move(samples)) {}
  // Forwards to the FakeCollector, so every scrape through the exporter list collects the same
  // fixed samples again.
  void Collect(prom::Sink& sink) override { collector_.Collect(sink); }

 private:
  prom_test::FakeCollector collector_;
};

// Registers one fakeMetric in an exporter list and connects that list to a prom::Registry through
// RegisterPrometheus. Each Get then serves one GET /metrics through ServeMetrics into a new
// RecordingWriter, so repeated Gets on one Scrape give independent replies built from the same
// data.
struct Scrape {
  explicit Scrape(std::vector<FakeSample> samples) {
    list.Register(std::make_shared<fakeMetric>(std::move(samples)));
    exporter::RegisterPrometheus(registry, list);
  }

  // Headers are inserted in the order given; fail_from_write is handed to the RecordingWriter
  // before serving, so a test can make its writes fail.
  RecordingWriter Get(std::vector<std::pair<beast_http::field, std::string>> headers = {},
                      int fail_from_write = 0) {
    // Version 11 is Beast's encoding of HTTP/1.1.
    http::Request request(beast_http::verb::get, "/metrics", 11);
    for (const auto& [field, value] : headers) request.insert(field, value);
    RecordingWriter writer;
    writer.fail_from_write = fail_from_write;
    prom::ServeMetrics(registry, request, writer);
    return writer;
  }

  // Declared before registry, so it is constructed before the constructor body runs and destroyed
  // after registry.
  exporter::Registry list;
  prom::Registry registry;
};

std::vector<FakeSample> ruleSet() {
  std::vector<FakeSample> samples = {
      {&d.duration, ValueType::kGauge, 0.003, {}},
      {&d.success, ValueType::kGauge, 1, {}},
      {&d.default_packets, ValueType::kCounter, 120, {"filter", "INPUT", "DROP"}},
      {&d.default_bytes, ValueType::kCounter, 960, {"filter", "INPUT", "DROP"}},
  };
  // Enough rules for several chunks of output.
  for (int i = 0; i < 5000; ++i) {
    const std::string rule =
        "-s 10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256) + "/32 -j DROP";
    samples.push_back({&d.rule_packets, ValueType::kCounter, double(i), {"filter", "INPUT", rule}});
    samples.push_back({&d.rule_bytes, ValueType::kCounter, i * 60.0, {"filter", "INPUT", rule}});
  }
  return samples;
}

// Streams the input through one decompression context. rc starts at 1 so that empty input fails
// the completeness check, and it is 0 only once a frame has been fully decoded and flushed.
std::string unzstd(const std::string& data) {
  ZSTD_DCtx* context = ZSTD_createDCtx();
  ZSTD_inBuffer in{data.data(), data.size(), 0};
  std::string out;
  char chunk[65536];
  std::size_t rc = 1;
  while (in.pos < in.size) {
    ZSTD_outBuffer buffer{chunk, sizeof chunk, 0};
    rc = ZSTD_decompressStream(context, &buffer, &in);
    EXPECT_FALSE(ZSTD_isError(rc));
    // Leaves the loop on a decoder error; otherwise the input position might not advance and the
    // loop would not end.
    if (ZSTD_isError(rc)) break;
    out.append(chunk, buffer.pos);
  }
  EXPECT_EQ(rc, 0u) << "frame not complete";
  ZSTD_freeDCtx(context);
  return out;
}

TEST(ServeMetricsTest, EmptyRuleSetGivesTheTwoGaugesDurationFirst) {
  Scrape scrape(
      {{&d.success, ValueType::kGauge, 1, {}}, {&d.duration, ValueType::kGauge, 0.0123, {}}});
  RecordingWriter reply = scrape.Get();
  EXPECT_EQ(reply.status, 200u);
  EXPECT_EQ(reply.HeaderValue("Content-Type"),
            "text/plain; version=0.0.4; charset=utf-8; escaping=underscores");
  EXPECT_EQ(reply.HeaderValue("Content-Encoding"), "<none>");
  EXPECT_EQ(reply.HeaderValue("Content-Length"), "<none>");
  EXPECT_EQ(reply.HeaderValue("Vary"), "<none>");
  EXPECT_EQ(reply.body,
            "# HELP fwtally_scrape_duration_seconds Duration of scraping iptables.\n"
            "# TYPE fwtally_scrape_duration_seconds gauge\n"
            "fwtally_scrape_duration_seconds 0.0123\n"
            "# HELP fwtally_scrape_success Whether scraping iptables succeeded.\n"
            "# TYPE fwtally_scrape_success gauge\n"
            "fwtally_scrape_success 1\n");
}

// The identity body is larger than 256 KiB, so the compressed codings work across many writes.
// "gzip, zstd" picks gzip, each compressed body must decode byte for byte to the identity body,
// and gzip;q=0 refuses gzip, leaving the body uncompressed.
TEST(ServeMetricsTest, CompressedBodiesDecodeToTheTextBody) {
  Scrape scrape(ruleSet());
  const std::string identity = scrape.Get().body;
  ASSERT_GT(identity.size(), 256u * 1024) << "should span several chunks";

  RecordingWriter gzip = scrape.Get({{beast_http::field::accept_encoding, "gzip, zstd"}});
  EXPECT_EQ(gzip.HeaderValue("Content-Encoding"), "gzip");
  EXPECT_EQ(prom_test::Gunzip(gzip.body), identity);
  EXPECT_LT(gzip.body.size(), identity.size() / 4);

  RecordingWriter zstd = scrape.Get({{beast_http::field::accept_encoding, "zstd"}});
  EXPECT_EQ(zstd.HeaderValue("Content-Encoding"), "zstd");
  EXPECT_EQ(unzstd(zstd.body), identity);

  RecordingWriter refused = scrape.Get({{beast_http::field::accept_encoding, "gzip;q=0"}});
  EXPECT_EQ(refused.HeaderValue("Content-Encoding"), "<none>");
  EXPECT_EQ(refused.body, identity);
}

// An OpenMetrics request still gets 0.0.4 text. The delimited protobuf reply echoes the requested
// allow-utf-8 escaping. Compact-text puts each family on one line.
TEST(ServeMetricsTest, AcceptChoosesTheBodyFormat) {
  Scrape scrape({{&d.duration, ValueType::kGauge, 0.5, {}},
                 {&d.success, ValueType::kGauge, 1, {}},
                 {&d.rule_packets, ValueType::kCounter, 7, {"filter", "INPUT", "-j DROP"}}});
  const std::string text = scrape.Get().body;

  RecordingWriter openmetrics =
      scrape.Get({{beast_http::field::accept, "application/openmetrics-text; version=1.0.0"}});
  EXPECT_EQ(openmetrics.HeaderValue("Content-Type"),
            "text/plain; version=0.0.4; charset=utf-8; escaping=underscores");
  EXPECT_EQ(openmetrics.body, text);

  RecordingWriter delimited =
      scrape.Get({{beast_http::field::accept,
                   "application/vnd.google.protobuf;proto=io.prometheus.client.MetricFamily;"
                   "encoding=delimited;escaping=allow-utf-8"},
                  {beast_http::field::accept_encoding, "zstd"}});
  EXPECT_EQ(delimited.HeaderValue("Content-Type"),
            "application/vnd.google.protobuf; proto=io.prometheus.client.MetricFamily; "
            "encoding=delimited; escaping=allow-utf-8");
  const std::string body = unzstd(delimited.body);
  google::protobuf::io::CodedInputStream in(reinterpret_cast<const std::uint8_t*>(body.data()),
                                            static_cast<int>(body.size()));
  std::vector<std::string> names;
  std::uint32_t size = 0;
  // Each message is preceded by its varint length; ReadVarint32 fails at the end of the body,
  // which ends the loop.
  while (in.ReadVarint32(&size)) {
    // The limit stops ParseFromCodedStream at the end of this message; without it the parser would
    // read on into the next length prefix.
    auto limit = in.PushLimit(static_cast<int>(size));
    io::prometheus::client::MetricFamily family;
    ASSERT_TRUE(family.ParseFromCodedStream(&in));
    in.PopLimit(limit);
    names.push_back(family.name());
  }
  EXPECT_EQ(names,
            (std::vector<std::string>{"fwtally_scrape_duration_seconds", "fwtally_scrape_success",
                                      "iptables_rule_packets_total"}));

  RecordingWriter compact =
      scrape.Get({{beast_http::field::accept,
                   "application/vnd.google.protobuf;proto=io.prometheus.client.MetricFamily;"
                   "encoding=compact-text"}});
  EXPECT_EQ(compact.body,
            "name: \"fwtally_scrape_duration_seconds\" help: \"Duration of scraping iptables.\" "
            "type: GAUGE metric { gauge { value: 0.5 } }\n"
            "name: \"fwtally_scrape_success\" help: \"Whether scraping iptables succeeded.\" "
            "type: GAUGE metric { gauge { value: 1 } }\n"
            "name: \"iptables_rule_packets_total\" help: \"Total packets matching a rule.\" "
            "type: COUNTER metric { label { name: \"chain\" value: \"INPUT\" } label { name: "
            "\"rule\" value: \"-j DROP\" } label { name: \"table\" value: \"filter\" } "
            "counter { value: 7 } }\n");
}

// A failed gathering gives a 500 plain-text reply with nosniff. The reply is not compressed even
// though gzip was accepted, and the body is a fixed heading, a blank line, the error message and a
// newline.
TEST(ServeMetricsTest, GatheringErrorGivesThe500Reply) {
  Scrape scrape({{&d.success, ValueType::kGauge, 0, {}, "failed to start iptables-save: gone"}});
  RecordingWriter reply = scrape.Get({{beast_http::field::accept_encoding, "gzip"}});
  EXPECT_EQ(reply.status, 500u);
  EXPECT_EQ(reply.HeaderValue("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(reply.HeaderValue("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(reply.HeaderValue("Content-Encoding"), "<none>");
  EXPECT_EQ(reply.body,
            "An error has occurred while serving metrics:\n\n"
            "error collecting metric Desc{fqName: \"fwtally_scrape_success\", help: \"Whether "
            "scraping iptables succeeded.\", constLabels: {}, variableLabels: {}}: failed to "
            "start iptables-save: gone\n");
}

TEST(ServeMetricsTest, RepeatedRuleFailsWithTwoErrors) {
  Scrape scrape({{&d.duration, ValueType::kGauge, 0.1, {}},
                 {&d.success, ValueType::kGauge, 1, {}},
                 {&d.rule_packets, ValueType::kCounter, 1, {"filter", "INPUT", "-j DROP"}},
                 {&d.rule_bytes, ValueType::kCounter, 2, {"filter", "INPUT", "-j DROP"}},
                 {&d.rule_packets, ValueType::kCounter, 3, {"filter", "INPUT", "-j DROP"}},
                 {&d.rule_bytes, ValueType::kCounter, 4, {"filter", "INPUT", "-j DROP"}}});
  RecordingWriter reply = scrape.Get();
  EXPECT_EQ(reply.status, 500u);
  // The 66 characters are the heading, the blank line and "2 error(s) occurred:".
  EXPECT_EQ(reply.body.substr(0, 66),
            "An error has occurred while serving metrics:\n\n2 error(s) occurred:");
}

// For every coding, the first write already fails; the reply still records status 200, and the
// writer sees exactly one write because encoding stops at the first failure.
TEST(ServeMetricsTest, FailedWriteStopsTheEncoding) {
  Scrape scrape(ruleSet());
  for (const char* coding : {"identity", "gzip", "zstd"}) {
    SCOPED_TRACE(coding);
    RecordingWriter reply = scrape.Get({{beast_http::field::accept_encoding, coding}}, 1);
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.writes, 1) << "nothing is written after the first failure";
  }
}

// A DELETE request is served as a scrape with status 200.
TEST(ServeMetricsTest, EveryMethodIsAScrape) {
  Scrape scrape({{&d.success, ValueType::kGauge, 1, {}}});
  http::Request request(beast_http::verb::delete_, "/metrics", 11);
  RecordingWriter writer;
  prom::ServeMetrics(scrape.registry, request, writer);
  EXPECT_EQ(writer.status, 200u);
}

}  // namespace
