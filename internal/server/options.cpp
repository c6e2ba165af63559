#include "internal/server/options.h"

namespace server {

void RegisterOptions() {}
utils::Duration RateLimitInterval() { return std::chrono::seconds(1); }
std::int64_t RateLimitSize() { return 100; }
bool UseRatelimit() { return false; }

}  // namespace server
