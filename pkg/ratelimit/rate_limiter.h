// A token bucket for scrapes: it starts full, a background task adds one token per interval up
// to the size, and a take never waits.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <thread>

#include "pkg/errors/error.h"
#include "pkg/utils/duration.h"

namespace ratelimit {

// The fixed errors of this package, compared with errors::Error::Is.
const errors::Error& ErrRateLimited();      // "rate limited"
const errors::Error& ErrInvalidSize();      // "limit must be greater than zero"
const errors::Error& ErrInvalidInterval();  // "invalid limit"

class RateLimiter {
 public:
  // Use NewRateLimiter.
  RateLimiter(utils::Duration interval, std::int64_t size);
  // Stops the refill task without waiting for a tick.
  ~RateLimiter();
  RateLimiter(const RateLimiter&) = delete;
  RateLimiter& operator=(const RateLimiter&) = delete;

  // Takes one token without waiting; ErrRateLimited() when the bucket is empty.
  errors::Status Get();

  utils::Duration Limit() const { return limit_; }

 private:
  // Adds one token when a slot is free; a token that finds the bucket full is dropped.
  void put();
  // The refill task: one token per tick, the first tick one interval after `start`.
  void startRefreshTokens(std::stop_token stop, std::chrono::steady_clock::time_point start);

  // The bucket is a count of tokens between 0 and size_; puts and takes are single atomic
  // steps, so no token is handed out twice and no lock is held by a request.
  const std::int64_t size_;
  std::atomic<std::int64_t> tokens_;
  const utils::Duration limit_;
  std::mutex tick_mu_;
  std::condition_variable_any tick_cv_;  // only ever woken by a stop request
  std::jthread ticker_;  // last member: started after the others exist, stopped first
};

// A full bucket of `size` tokens refilled by one token per `interval`. The size is checked
// first, so with both values bad the error is ErrInvalidSize().
std::expected<std::shared_ptr<RateLimiter>, errors::Error> NewRateLimiter(utils::Duration interval,
                                                                          std::int64_t size);

}  // namespace ratelimit
