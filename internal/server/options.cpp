#include "internal/server/options.h"

#include "pkg/flags/flags.h"

namespace server {
namespace {

// Written only while the command line is parsed, on the main task; read by HTTP set-up.
utils::Duration rateLimitInterval{};
std::int64_t rateLimitSize = 0;
bool useRatelimit = false;

}  // namespace

void RegisterOptions() {
  RegisterOptions(flags::CommandLine());
}

void RegisterOptions(flags::Application& app) {
  app.Duration("rate_limit_interval", "rate limit interval", &rateLimitInterval).Default("1s");
  app.Integer("rate_limit_size", "rate limit size", &rateLimitSize).Default("100");
  app.Flag("use_ratelimit", "use rate limit", &useRatelimit);
}

utils::Duration RateLimitInterval() {
  return rateLimitInterval;
}
std::int64_t RateLimitSize() {
  return rateLimitSize;
}
bool UseRatelimit() {
  return useRatelimit;
}

}  // namespace server
