// The token bucket: errors of the constructor, burst and refusal, refill by ticks, and
// concurrent takes that never hand out a token twice.
#include "pkg/ratelimit/rate_limiter.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace ratelimit {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Takes tokens until refused; returns how many were taken.
int Drain(RateLimiter& limiter) {
  int taken = 0;
  while (!limiter.Get()) ++taken;
  return taken;
}

// Polls until a token can be taken; returns when that happened, or nothing after `timeout`.
std::optional<Clock::time_point> AwaitToken(RateLimiter& limiter, milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    if (!limiter.Get()) return Clock::now();
    std::this_thread::sleep_for(milliseconds(2));
  }
  return std::nullopt;
}

TEST(NewRateLimiterTest, RefusesSizeFirstThenInterval) {
  struct Case {
    const char* name;
    utils::Duration interval;
    std::int64_t size;
    const errors::Error& want;
  };
  const Case cases[] = {
      {"zero size", std::chrono::seconds(1), 0, ErrInvalidSize()},
      {"negative size", std::chrono::seconds(1), -5, ErrInvalidSize()},
      {"both bad: size wins", utils::Duration(-1), 0, ErrInvalidSize()},
      {"zero interval", utils::Duration(0), 3, ErrInvalidInterval()},
      {"negative interval", utils::Duration(-1), 3, ErrInvalidInterval()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto limiter = NewRateLimiter(c.interval, c.size);
    ASSERT_FALSE(limiter.has_value());
    EXPECT_TRUE(limiter.error().Is(c.want));
  }
  EXPECT_EQ(ErrInvalidSize().Message(), "limit must be greater than zero");
  EXPECT_EQ(ErrInvalidInterval().Message(), "invalid limit");
  EXPECT_EQ(ErrRateLimited().Message(), "rate limited");
  // Identity, not text: an error with the same words is a different error.
  EXPECT_FALSE(errors::Error("rate limited").Is(ErrRateLimited()));
}

TEST(RateLimiterTest, StartsFullThenRefusesWithTheFixedError) {
  auto limiter = NewRateLimiter(std::chrono::hours(1), 3);
  ASSERT_TRUE(limiter.has_value());
  for (int i = 0; i < 3; ++i) EXPECT_FALSE((*limiter)->Get()) << "take " << i;
  for (int i = 0; i < 2; ++i) {
    errors::Status refused = (*limiter)->Get();
    ASSERT_TRUE(refused.has_value());
    EXPECT_TRUE(refused->Is(ErrRateLimited()));
  }
}

TEST(RateLimiterTest, RefillsOneTokenPerTickAfterOneInterval) {
  const milliseconds interval(300);
  const auto made = Clock::now();
  auto limiter = NewRateLimiter(interval, 2);
  ASSERT_TRUE(limiter.has_value());
  ASSERT_EQ(Drain(**limiter), 2);

  // The first tick comes no earlier than one interval after the limiter was made, and adds a
  // single token: right after taking it the bucket is empty again (the next tick is a whole
  // interval away).
  auto first = AwaitToken(**limiter, milliseconds(5000));
  ASSERT_TRUE(first.has_value());
  EXPECT_GE(*first - made, interval);
  EXPECT_TRUE((*limiter)->Get().has_value());

  auto second = AwaitToken(**limiter, milliseconds(5000));
  ASSERT_TRUE(second.has_value());
  EXPECT_TRUE((*limiter)->Get().has_value());
}

TEST(RateLimiterTest, QuietPeriodNeverFillsBeyondSize) {
  auto limiter = NewRateLimiter(milliseconds(5), 3);
  ASSERT_TRUE(limiter.has_value());
  // Dozens of ticks fall due on a full bucket, and more after it was emptied.
  std::this_thread::sleep_for(milliseconds(100));
  EXPECT_EQ(Drain(**limiter), 3);
  std::this_thread::sleep_for(milliseconds(100));
  EXPECT_EQ(Drain(**limiter), 3);
}

TEST(RateLimiterTest, ConcurrentTakesNeverExceedTheTokens) {
  constexpr int kSize = 2000;
  constexpr int kThreads = 8;
  constexpr int kTriesEach = 1000;  // 8000 tries for 2000 tokens
  auto limiter = NewRateLimiter(std::chrono::hours(1), kSize);
  ASSERT_TRUE(limiter.has_value());

  std::atomic<int> granted{0};
  std::atomic<bool> go{false};
  {
    std::vector<std::jthread> takers;
    for (int t = 0; t < kThreads; ++t) {
      takers.emplace_back([&] {
        while (!go.load()) std::this_thread::yield();
        for (int i = 0; i < kTriesEach; ++i) {
          if (!(*limiter)->Get()) granted.fetch_add(1);
        }
      });
    }
    go.store(true);
  }
  EXPECT_EQ(granted.load(), kSize);
  EXPECT_TRUE((*limiter)->Get().has_value());
}

TEST(RateLimiterTest, DestroyingALimiterDoesNotWaitForItsTick) {
  const auto start = Clock::now();
  {
    auto limiter = NewRateLimiter(std::chrono::hours(24 * 365 * 200), 1);
    ASSERT_TRUE(limiter.has_value());
    EXPECT_FALSE((*limiter)->Get());
  }
  // The refill task was asleep until a tick centuries away; a wait for it would hang here.
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));
}

}  // namespace
}  // namespace ratelimit
