#include "internal/server/ratelimit_middleware.h"

#include <utility>

#include "internal/server/options.h"
#include "pkg/logger/logger.h"
#include "pkg/utils/duration.h"

namespace server {

HandlerFunc Ratelimit(std::shared_ptr<ratelimit::RateLimiter> limiter) {
  logger::Infof("ratelimit middleware init");
  // The option values as given, not the limiter's: they explain a limiter that could not be made.
  logger::Debugf("ratelimit middleware init rateLimitInterval: {}, rateLimitSize: {}\n",
                 utils::FormatDuration(RateLimitInterval()), RateLimitSize());

  return [limiter = std::move(limiter)](Request& request) {
    if (limiter && !limiter->Get()) return;
    request.Error = ratelimit::ErrRateLimited();
    request.Fail(429);
  };
}

}  // namespace server
