// Many open connections at once: idle keep-alive connections and clients that send their
// request one byte a second must not keep the service from answering anyone else, and none
// of them is dropped.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/load/load_checks.h"
#include "tests/support/service.h"

namespace load {
namespace {

using testsupport::HttpClient;

TEST(ConnectionsLoadTest, IdleAndTricklingClientsDoNotStarveOthers) {
  constexpr int kIdle = 1000;
  constexpr int kSlow = 200;
  constexpr std::size_t kTrickledBytes = 4;  // one a second, so about four seconds of trickling
  ASSERT_TRUE(RaiseDescriptorLimit(4096)) << "the service needs more than 1,200 descriptors";
  testsupport::Service service(WithLoadDump());
  ASSERT_TRUE(service.Ready()) << service.Output();

  std::vector<HttpClient> idle;
  idle.reserve(kIdle);
  for (int i = 0; i < kIdle; ++i) {
    HttpClient client(service.port());
    ASSERT_TRUE(client.ok()) << "idle connection " << i << ": " << client.error();
    auto reply = client.Do("GET", "/healthz");
    ASSERT_TRUE(reply.has_value()) << "idle connection " << i << ": " << reply.error();
    ASSERT_EQ(reply->status, 200u) << "idle connection " << i;
    idle.push_back(std::move(client));
  }

  const std::string request = "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  std::vector<HttpClient> slow;
  slow.reserve(kSlow);
  for (int i = 0; i < kSlow; ++i) {
    slow.emplace_back(service.port());
    ASSERT_TRUE(slow.back().ok()) << "slow connection " << i << ": " << slow.back().error();
  }
  std::atomic<std::size_t> trickled{0};
  std::thread trickler([&] {
    for (std::size_t at = 0; at < kTrickledBytes; ++at) {
      for (HttpClient& client : slow) (void)client.Send(request.substr(at, 1));
      trickled = at + 1;
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
  });

  // Another client keeps asking while the slow ones trickle: on a kept-alive connection and on
  // fresh ones, health checks and full scrapes.
  HttpClient other(service.port());
  ASSERT_TRUE(other.ok()) << other.error();
  int rounds = 0;
  while (trickled < kTrickledBytes || rounds == 0) {
    SCOPED_TRACE("round " + std::to_string(rounds));
    auto health = other.Do("GET", "/healthz");
    ASSERT_TRUE(health.has_value()) << health.error();
    EXPECT_EQ(health->status, 200u);
    EXPECT_TRUE(IsFullScrape(other.Do("GET", "/metrics")));
    auto fresh = service.Get("/healthz");
    ASSERT_TRUE(fresh.has_value()) << fresh.error();
    EXPECT_EQ(fresh->status, 200u);
    EXPECT_TRUE(IsFullScrape(service.Get("/metrics")));
    ++rounds;
  }
  trickler.join();

  // Every slow client still gets its answer once it finishes its request, and every idle one
  // is still connected.
  for (int i = 0; i < kSlow; ++i) {
    ASSERT_TRUE(slow[i].Send(request.substr(kTrickledBytes)).has_value()) << "slow " << i;
    auto reply = slow[i].Read();
    ASSERT_TRUE(reply.has_value()) << "slow connection " << i << ": " << reply.error();
    EXPECT_EQ(reply->status, 200u) << "slow connection " << i;
  }
  for (int i = 0; i < kIdle; ++i) {
    auto reply = idle[i].Do("GET", "/healthz");
    ASSERT_TRUE(reply.has_value()) << "idle connection " << i << ": " << reply.error();
    EXPECT_EQ(reply->status, 200u) << "idle connection " << i;
  }
  EXPECT_TRUE(service.process().Running()) << service.Output();
}

}  // namespace
}  // namespace load
