// The rate-limit middleware of the metrics path: one token per scrape, 429 when none is left.
#pragma once

#include <memory>

#include "internal/server/request.h"
#include "pkg/ratelimit/rate_limiter.h"

namespace server {

// Makes the middleware over `limiter` and logs its two construction lines. A null limiter is
// one that could not be made (size or interval not above zero): the middleware then refuses
// every scrape, since a limit that was asked for must not silently turn into no limit.
HandlerFunc Ratelimit(std::shared_ptr<ratelimit::RateLimiter> limiter);

}  // namespace server
