// Many scrapes at once: each runs its own iptables-save, every one is answered, and nothing of
// them stays behind in the service (no unreaped tool, no descriptor); with the rate limiter
// on, a burst from several clients passes exactly the budget.
#include <chrono>
#include <expected>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/load/load_checks.h"
#include "tests/support/service.h"

namespace load {
namespace {

using Reply = std::expected<testsupport::HttpResponse, std::string>;

// The descriptor count once it has stopped moving for a while (connections the service is
// still closing are gone), or the last count read when `patience` runs out.
int SettledDescriptors(pid_t pid, std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  int last = OpenDescriptors(pid);
  int same = 0;
  while (same < 6 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const int now = OpenDescriptors(pid);
    same = now == last ? same + 1 : 0;
    last = now;
  }
  return last;
}

// The descriptor count once it is back at `baseline`, or the last count read when `patience`
// runs out.
int DescriptorsBackAt(pid_t pid, int baseline, std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  int now = OpenDescriptors(pid);
  while (now != baseline && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    now = OpenDescriptors(pid);
  }
  return now;
}

std::string Describe(const std::vector<ChildProcessInfo>& children) {
  std::string text;
  for (const ChildProcessInfo& child : children) {
    text += std::to_string(child.pid) + " state " + child.state + "\n";
  }
  return text;
}

TEST(ScrapeLoadTest, ConcurrentSlowScrapesAreAllAnsweredAndLeaveNothingBehind) {
  constexpr int kScrapes = 50;
  testsupport::Service service(WithLoadDump({.tool = "sleep 1\ncat \"$DUMP\"\n"}));
  ASSERT_TRUE(service.Ready()) << service.Output();
  // A first scrape, so that whatever the service opens once for all scrapes is in the baseline.
  ASSERT_TRUE(IsFullScrape(service.Get("/metrics")));
  const int baseline = SettledDescriptors(service.pid(), std::chrono::seconds(3));
  ASSERT_GT(baseline, 0);

  std::vector<Reply> replies(kScrapes);
  {
    std::vector<std::jthread> clients;
    for (int i = 0; i < kScrapes; ++i) {
      clients.emplace_back([&, i] { replies[i] = service.Get("/metrics"); });
    }
  }
  for (int i = 0; i < kScrapes; ++i) EXPECT_TRUE(IsFullScrape(replies[i])) << "scrape " << i;
  EXPECT_EQ(service.ToolRuns(), kScrapes + 1);

  // A reply is sent only after its tool has been reaped, so no child may be left, zombie or not.
  const std::vector<ChildProcessInfo> children = ChildrenOf(service.pid());
  EXPECT_TRUE(children.empty()) << "children of the service:\n" << Describe(children);

  // The clients have closed their connections; once the service has noticed, every descriptor
  // of those scrapes (connection, pipe) must be closed again.
  EXPECT_EQ(DescriptorsBackAt(service.pid(), baseline, std::chrono::seconds(10)), baseline);
  EXPECT_TRUE(IsFullScrape(service.Get("/metrics")));
}

TEST(ScrapeLoadTest, BurstFromSeveralClientsPassesExactlyTheBudget) {
  constexpr int kBudget = 10;
  constexpr int kClients = 6;
  constexpr int kEach = 8;
  // An hour between refills: no token comes back while the burst runs.
  testsupport::Service service(
      WithLoadDump({.args = {"--use_ratelimit", "--rate_limit_size=" + std::to_string(kBudget),
                             "--rate_limit_interval=1h"}}));
  ASSERT_TRUE(service.Ready()) << service.Output();

  std::vector<std::vector<Reply>> replies(kClients);
  {
    std::vector<std::jthread> clients;
    for (int c = 0; c < kClients; ++c) {
      clients.emplace_back([&, c] {
        // Half the clients keep one connection, the others open one per scrape.
        testsupport::HttpClient kept(service.port());
        for (int i = 0; i < kEach; ++i) {
          replies[c].push_back(c % 2 == 0 ? kept.Do("GET", "/metrics") : service.Get("/metrics"));
        }
      });
    }
  }
  int passed = 0;
  int refused = 0;
  for (int c = 0; c < kClients; ++c) {
    for (int i = 0; i < kEach; ++i) {
      SCOPED_TRACE("client " + std::to_string(c) + ", scrape " + std::to_string(i));
      const Reply& reply = replies[c][i];
      ASSERT_TRUE(reply.has_value()) << reply.error();
      if (reply->status == 429) {
        ++refused;
        EXPECT_EQ(reply->body, "rate limited");
      } else {
        ++passed;
        EXPECT_TRUE(IsFullScrape(reply));
      }
    }
  }
  EXPECT_EQ(passed, kBudget);
  EXPECT_EQ(refused, kClients * kEach - kBudget);
  EXPECT_EQ(service.ToolRuns(), kBudget);
  // The health check is never limited.
  auto health = service.Get("/healthz");
  ASSERT_TRUE(health.has_value()) << health.error();
  EXPECT_EQ(health->status, 200u);
}

// A tool that dies while it writes, or closes its output early, fails that scrape only.
TEST(ScrapeLoadTest, ToolFailingMidOutputFailsOnlyThatScrape) {
  constexpr std::string_view kPrefix =
      "An error has occurred while serving metrics:\n\n"
      "error collecting metric Desc{fqName: \"fwtally_scrape_success\", "
      "help: \"Whether scraping iptables succeeded.\", constLabels: {}, variableLabels: {}}: "
      "iptables-save execution failed (partial data may exist): ";
  struct Case {
    std::string name;
    std::string fault;  // what the first run does after writing part of the dump
    std::string reason;
  };
  const Case cases[] = {
      {"killed mid-output", "kill -KILL $$\n", "signal: killed"},
      {"hangs up, then fails", "exec >&-\nsleep 0.2\nexit 3\n", "exit status 3"},
      {"hangs up, then is terminated", "exec >&-\nsleep 0.2\nkill -TERM $$\n",
       "signal: terminated"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cut inside a rule line, well past the pipe's first read.
    testsupport::Service service(
        WithLoadDump({.tool = "if [ \"$RUN\" -eq 1 ]; then\nhead -c 9000 \"$DUMP\"\n" + c.fault +
                              "fi\ncat \"$DUMP\"\n"}));
    ASSERT_TRUE(service.Ready()) << service.Output();
    auto failed = service.Get("/metrics");
    ASSERT_TRUE(failed.has_value()) << failed.error();
    EXPECT_EQ(failed->status, 500u);
    EXPECT_EQ(failed->body, std::string(kPrefix) + c.reason + "\n");
    EXPECT_TRUE(IsFullScrape(service.Get("/metrics")));
    EXPECT_EQ(service.ToolRuns(), 2);
    EXPECT_TRUE(ChildrenOf(service.pid()).empty());
  }
}

}  // namespace
}  // namespace load
