#include "pkg/ratelimit/rate_limiter.h"

#include <chrono>
#include <limits>
#include <utility>

namespace ratelimit {

namespace {

using Clock = std::chrono::steady_clock;

// Ticks further away than this are waited for in steps: a time point near the clock's end
// would overflow inside the wait.
constexpr auto kLongestWait = std::chrono::hours(24 * 365);

// The first tick of the series last_tick + k * interval (k >= 1) that lies after `now`. Ticks that
// fell due while the refill task was busy are skipped rather than made up.
Clock::time_point nextTick(Clock::time_point last_tick, Clock::duration interval,
                           Clock::time_point now) {
  if (interval > Clock::time_point::max() - last_tick) return Clock::time_point::max();
  Clock::time_point next = last_tick + interval;
  if (next > now) return next;
  auto missed = (now - next) / interval + 1;
  auto step = interval * missed;
  if (step > Clock::time_point::max() - next) return Clock::time_point::max();
  return next + step;
}

}  // namespace

const errors::Error& ErrRateLimited() {
  static const errors::Error error("rate limited");
  return error;
}

const errors::Error& ErrInvalidSize() {
  static const errors::Error error("limit must be greater than zero");
  return error;
}

const errors::Error& ErrInvalidInterval() {
  static const errors::Error error("invalid limit");
  return error;
}

RateLimiter::RateLimiter(utils::Duration interval, std::int64_t size)
    : size_(size),
      tokens_(size),  // the bucket starts full
      limit_(interval),
      ticker_([this, start = Clock::now()](std::stop_token stop) {
        startRefreshTokens(std::move(stop), start);
      }) {}

// The jthread asks the refill task to stop and joins it; the task wakes from its wait at once,
// so destroying a limiter (also during process exit) never waits for a tick.
RateLimiter::~RateLimiter() = default;

errors::Status RateLimiter::Get() {
  std::int64_t available = tokens_.load(std::memory_order_relaxed);
  while (available > 0) {
    if (tokens_.compare_exchange_weak(available, available - 1, std::memory_order_acq_rel,
                                      std::memory_order_relaxed)) {
      return std::nullopt;
    }
  }
  return ErrRateLimited();
}

void RateLimiter::put() {
  std::int64_t available = tokens_.load(std::memory_order_relaxed);
  while (available < size_) {
    if (tokens_.compare_exchange_weak(available, available + 1, std::memory_order_acq_rel,
                                      std::memory_order_relaxed)) {
      return;
    }
  }
}

void RateLimiter::startRefreshTokens(std::stop_token stop, Clock::time_point start) {
  const auto interval = std::chrono::duration_cast<Clock::duration>(limit_);
  Clock::time_point tick = nextTick(start, interval, start);
  std::unique_lock lock(tick_mu_);
  while (!stop.stop_requested()) {
    Clock::time_point now = Clock::now();
    if (now < tick) {
      Clock::time_point wake = tick - now > kLongestWait ? now + kLongestWait : tick;
      tick_cv_.wait_until(lock, stop, wake, [] { return false; });
      continue;
    }
    put();
    tick = nextTick(tick, interval, Clock::now());
  }
}

std::expected<std::shared_ptr<RateLimiter>, errors::Error> NewRateLimiter(utils::Duration interval,
                                                                          std::int64_t size) {
  if (size <= 0) return std::unexpected(ErrInvalidSize());
  if (interval <= utils::Duration::zero()) return std::unexpected(ErrInvalidInterval());
  return std::make_shared<RateLimiter>(interval, size);
}

}  // namespace ratelimit
