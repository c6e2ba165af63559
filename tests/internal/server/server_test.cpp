/*
 * Tests the scrape server's middleware chain and its exit latch. A fixture registers a counting
 * gauge in an exporter registry, exposes that registry through a Prometheus registry, builds a
 * Server over them and prepares an HTTP/1.1 GET of /metrics. Groups added with Use run in order
 * before the scrape. A middleware that sets Error stops the rest of the chain and the scrape, and
 * only its own Fail call writes a response. Exit may be called from many threads and again later;
 * it opens the shared latch without blocking.
 */
#include "internal/server/server.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "internal/exporter/config.h"
#include "internal/exporter/prometheus.h"
#include "internal/exporter/registry.h"
#include "tests/support/recording_writer.h"

namespace server {
namespace {

// A collector that counts how often a scrape reached it.
class CountingMetric final : public exporter::Metric {
 public:
  // Each call counts one scrape and emits a single unlabelled gauge with value 1.
  void Collect(prom::Sink& sink) override {
    ++collected;
    sink.Add(desc, prom::ValueType::kGauge, 1, {});
  }
  prom::Desc desc{"probe", "Probe.", {}, {}};
  std::atomic<int> collected{0};
};

struct Fixture {
  Fixture() {
    // The metric joins the exporter list first, then the list is exposed through the Prometheus
    // registry that the server scrapes.
    list.Register(metric);
    exporter::RegisterPrometheus(*registry, list);
  }
  exporter::Registry list;
  std::shared_ptr<CountingMetric> metric = std::make_shared<CountingMetric>();
  std::shared_ptr<prom::Registry> registry = std::make_shared<prom::Registry>();
  Server server{"fwtally", "1.0.0", exporter::kDefaultConfig, registry,
                std::make_shared<ExitLatch>()};
  // The 11 stands for HTTP/1.1.
  http::Request request{boost::beast::http::verb::get, "/metrics", 11};
};

TEST(MiddlewareChainTest, EmptyChainScrapes) {
  Fixture f;
  testsupport::RecordingWriter writer;
  f.server.ServeHTTP(writer, f.request);
  EXPECT_EQ(writer.status, 200u);
  // This is the exposition text for the one gauge, and the count shows the collector ran exactly
  // once.
  EXPECT_EQ(writer.body, "# HELP probe Probe.\n# TYPE probe gauge\nprobe 1\n");
  EXPECT_EQ(f.metric->collected, 1);
}

TEST(MiddlewareChainTest, RefusalStopsTheChainBeforeTheScrape) {
  Fixture f;
  std::vector<std::string> calls;
  // The first group's second middleware sets Error and then calls Fail(429). Neither the later
  // group nor the scrape runs, and the response written by Fail carries the error text as its
  // body.
  f.server.Use({[&](Request&) { calls.push_back("first"); },
                [&](Request& request) {
                  calls.push_back("refuse");
                  request.Error = errors::Error("rate limited");
                  request.Fail(429);
                }});
  f.server.Use({[&](Request&) { calls.push_back("never"); }});
  testsupport::RecordingWriter writer;
  f.server.ServeHTTP(writer, f.request);
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "refuse"}));
  EXPECT_EQ(f.metric->collected, 0);
  EXPECT_EQ(writer.status, 429u);
  EXPECT_EQ(writer.HeaderValue("Content-Type"), "text/html");
  EXPECT_EQ(writer.body, "rate limited");
}

TEST(MiddlewareChainTest, SilentRefusalWritesNothing) {
  Fixture f;
  // Error is set without calling Fail, so nothing is written and the recorded status stays 0.
  f.server.Use({[](Request& request) { request.Error = errors::Error("refused"); }});
  testsupport::RecordingWriter writer;
  f.server.ServeHTTP(writer, f.request);
  EXPECT_EQ(writer.status, 0u);
  EXPECT_EQ(writer.body, "");
  EXPECT_EQ(f.metric->collected, 0);
}

TEST(ExitTest, ConcurrentCallsOpenTheLatchOnceAndNeverBlock) {
  auto latch = std::make_shared<ExitLatch>();
  Server server("fwtally", "1.0.0", exporter::kDefaultConfig, std::make_shared<prom::Registry>(),
                latch);
  std::vector<std::thread> callers;
  // Sixteen threads call Exit at once. Every join returning shows that no call blocked.
  for (int i = 0; i < 16; ++i) callers.emplace_back([&] { server.Exit(); });
  for (std::thread& caller : callers) caller.join();
  // Wait returns only because the latch is already open.
  latch->Wait();  // returns: the latch is open
  server.Exit();  // a late call returns at once
}

}  // namespace
}  // namespace server
