// The rate-limit options.
#pragma once

#include <cstdint>

#include "pkg/flags/application.h"
#include "pkg/utils/duration.h"

namespace server {

// Registers rate_limit_interval, rate_limit_size and use_ratelimit with the process command
// line, or with `app`.
void RegisterOptions();
void RegisterOptions(flags::Application& app);

utils::Duration RateLimitInterval();
std::int64_t RateLimitSize();
bool UseRatelimit();

}  // namespace server
