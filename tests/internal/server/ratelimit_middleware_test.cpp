// The rate-limit middleware: passes while tokens last, then refuses with 429 through Fail; a
// limiter that could not be made refuses every scrape.
#include "internal/server/ratelimit_middleware.h"

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "internal/server/options.h"
#include "pkg/flags/application.h"
#include "pkg/logger/logger.h"
#include "tests/internal/server/front_recorder.h"

namespace server {
namespace {

using testing::MakeRequest;
using testing::Recorder;

// Holds the error left on the request together with everything the middleware wrote.
struct Outcome {
  errors::Status error;
  Recorder recorder;
};

// Runs one middleware on a GET of /metrics, with a chain holding only that middleware. The request
// writes into outcome.recorder, and its Error is copied out after the call.
Outcome RunMiddleware(const HandlerFunc& middleware) {
  Outcome outcome;
  const http::Request incoming = MakeRequest(boost::beast::http::verb::get, "/metrics");
  Request request{incoming, outcome.recorder, std::nullopt, {middleware}};
  middleware(request);
  outcome.error = request.Error;
  return outcome;
}

// A refusal must carry ErrRateLimited and also write a 429 with the body "rate limited" as
// text/html.
void ExpectRefused(const Outcome& outcome) {
  ASSERT_TRUE(outcome.error.has_value());
  EXPECT_TRUE(outcome.error->Is(ratelimit::ErrRateLimited()));
  EXPECT_EQ(outcome.recorder.status(), 429u);
  EXPECT_EQ(outcome.recorder.header("Content-Type"), "text/html");
  EXPECT_EQ(outcome.recorder.body(), "rate limited");
}

// Keeps the level and message of each log entry.
class CapturingFormatter final : public logger::Formatter {
 public:
  // Keeps a reference to entries, so the vector must outlive the formatter.
  explicit CapturingFormatter(std::vector<std::pair<logger::Level, std::string>>& entries)
      : entries_(entries) {}
  // Records the level and message, writes nothing to the output string and reports no error.
  errors::Status Format(const logger::Entry& entry, std::string&) override {
    entries_.emplace_back(entry.level, std::string(entry.message));
    return std::nullopt;
  }

 private:
  std::vector<std::pair<logger::Level, std::string>>& entries_;
};

TEST(RatelimitMiddlewareTest, ConstructionLogsTheOptionValuesAsGiven) {
  struct Case {
    std::vector<std::string> args;
    const char* want;
  };
  // The 90s interval is logged as 1m30s and 2h as 2h0m0s. A size of 2.9 is logged as 2. A negative
  // size appears as given, even though it yields no limiter.
  const Case cases[] = {
      {{}, "ratelimit middleware init rateLimitInterval: 1s, rateLimitSize: 100\n"},
      {{"--rate_limit_interval=90s", "--rate_limit_size=2.9"},
       "ratelimit middleware init rateLimitInterval: 1m30s, rateLimitSize: 2\n"},
      // Values that make no limiter are still logged as given.
      {{"--rate_limit_interval=500ms", "--rate_limit_size=-1"},
       "ratelimit middleware init rateLimitInterval: 500ms, rateLimitSize: -1\n"},
      {{"--rate_limit_interval=2h"},
       "ratelimit middleware init rateLimitInterval: 2h0m0s, rateLimitSize: 100\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    flags::Application app("fwtally");
    RegisterOptions(app);
    ASSERT_TRUE(app.Parse(c.args).has_value());

    std::vector<std::pair<logger::Level, std::string>> entries;
    logger::Logger& log = logger::StandardLogger();
    // The capturing formatter goes in before Ratelimit runs, and the level is set to debug, so
    // both construction entries are caught.
    log.SetFormatter(std::make_unique<CapturingFormatter>(entries));
    log.SetLevel(logger::Level::kDebug);
    // No limiter is passed, yet the logged values still follow the parsed flags of this case.
    Ratelimit(nullptr);
    // This is called only after Ratelimit, so the captured entries are complete before it runs.
    logger::InitDefaultLog();

    // Exactly two entries are expected: an info line, then a debug line with the values.
    const std::vector<std::pair<logger::Level, std::string>> want = {
        {logger::Level::kInfo, "ratelimit middleware init"},
        {logger::Level::kDebug, c.want},
    };
    EXPECT_EQ(entries, want);
  }
}

TEST(RatelimitMiddlewareTest, PassesWhileTokensLastThenRefusesWith429) {
  // With one hour between refills, no token returns during the test. Three tokens mean three
  // passes, and the fourth and fifth calls are refused.
  auto limiter = ratelimit::NewRateLimiter(std::chrono::hours(1), 3);
  ASSERT_TRUE(limiter.has_value());
  const HandlerFunc middleware = Ratelimit(*limiter);

  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    Outcome passed = RunMiddleware(middleware);
    EXPECT_FALSE(passed.error.has_value());
    // A passing request is left unanswered, for the rest of the chain to handle.
    EXPECT_FALSE(passed.recorder.status().has_value()) << "a passing request must stay unanswered";
    EXPECT_EQ(passed.recorder.body(), "");
  }
  ExpectRefused(RunMiddleware(middleware));
  ExpectRefused(RunMiddleware(middleware));
}

TEST(RatelimitMiddlewareTest, WithoutALimiterEveryScrapeIsRefused) {
  // Without a limiter, even the first call is refused, not only calls beyond a budget.
  const HandlerFunc middleware = Ratelimit(nullptr);
  ExpectRefused(RunMiddleware(middleware));
  ExpectRefused(RunMiddleware(middleware));
}

}  // namespace
}  // namespace server
