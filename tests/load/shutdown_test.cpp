// SIGTERM while idle and while a scrape outlives the one-second grace period: the outcome is
// logged at its level and the process still ends with status 0.
#include <chrono>
#include <csignal>
#include <expected>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/load/load_checks.h"
#include "tests/support/service.h"

namespace load {
namespace {

TEST(ServiceShutdownTest, SigtermWhileIdleStopsGracefully) {
  testsupport::Service service(WithLoadDump());
  ASSERT_TRUE(service.Ready()) << service.Output();
  service.process().Signal(SIGTERM);
  EXPECT_EQ(service.process().Wait(std::chrono::seconds(10)), 0) << service.Output();

  const std::string log = service.Log();
  const auto stopped = LinesEndingWith(log, "Server gracefully stopped");
  ASSERT_EQ(stopped.size(), 1u) << log;
  EXPECT_TRUE(stopped[0].starts_with("[INFO] ")) << stopped[0];
  EXPECT_TRUE(LinesEndingWith(log, "Server shutdown timed out").empty()) << log;
  EXPECT_EQ(LinesEndingWith(log, "Exit exporter server completed").size(), 1u) << log;
}

TEST(ServiceShutdownTest, SigtermWhileAScrapeRunsPastTheGracePeriodTimesOut) {
  // The tool outlives the grace period but ends by itself, so nothing is left running for long.
  testsupport::Service service(WithLoadDump({.tool = "sleep 3\ncat \"$DUMP\"\n"}));
  ASSERT_TRUE(service.Ready()) << service.Output();
  std::expected<testsupport::HttpResponse, std::string> reply;
  std::thread scrape([&] { reply = service.Get("/metrics"); });
  ASSERT_TRUE(service.WaitForToolRuns(1, std::chrono::seconds(10)));

  service.process().Signal(SIGTERM);
  const auto status = service.process().Wait(std::chrono::seconds(10));
  scrape.join();
  EXPECT_EQ(status, 0) << service.Output();
  // The busy connection is cut off when the process ends.
  EXPECT_FALSE(reply.has_value()) << reply->status << " " << reply->body.substr(0, 300);

  const std::string log = service.Log();
  const auto timed_out = LinesEndingWith(log, "Server shutdown timed out");
  ASSERT_EQ(timed_out.size(), 1u) << log;
  EXPECT_TRUE(timed_out[0].starts_with("[WARNING] ")) << timed_out[0];
  EXPECT_TRUE(LinesEndingWith(log, "Server gracefully stopped").empty()) << log;
  EXPECT_EQ(LinesEndingWith(log, "Exit exporter server completed").size(), 1u) << log;
}

}  // namespace
}  // namespace load
