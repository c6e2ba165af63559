// The HTTP front of a running service: the rate limit refusing scrapes before iptables-save
// runs, the landing page, 404 for unrouted paths, and the icon.
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/server/landing_page.h"
#include "tests/support/service.h"
#include "tests/support/temp_dir.h"

namespace e2e {
namespace {

using ::testing::HasSubstr;
using testsupport::Service;

// The ASSERT returns only from this helper, not from the calling test; the EXPECT checks are
// skipped when there is no reply.
void ExpectRateLimited(const std::expected<testsupport::HttpResponse, std::string>& reply) {
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ(reply->status, 429u);
  EXPECT_EQ(reply->Header("Content-Type"), "text/html");
  EXPECT_EQ(reply->body, "rate limited");
}

// Keeps the body a handler writes.
class BodyWriter final : public http::ResponseWriter {
 public:
  http::HeaderFields& Header() override { return header_; }
  void WriteHeader(unsigned) override {}
  // An empty status means the write succeeded, so the handler keeps writing; chunks are appended
  // in order.
  errors::Status Write(std::string_view data) override {
    body.append(data);
    return std::nullopt;
  }
  std::string body;

 private:
  http::HeaderFields header_;
};

// The page the service must serve: the same rendering of the same data.
std::string ExpectedPage(const std::string& metrics_path) {
  // Renders the landing page in process with the links and version the test expects the service to
  // show. An empty string means construction failed, and callers assert against that.
  auto page = server::NewLandingPage(
      "", "fwtally", {{metrics_path, "Metrics"}, {"/healthz", "Health Check"}}, "1.0.0");
  if (!page) return {};
  BodyWriter writer;
  (*page)->ServeHTTP(writer, http::Request(boost::beast::http::verb::get, "/", 11));
  return writer.body;
}

TEST(FrontE2ETest, RateLimitRefusesScrapesBeforeTheToolRuns) {
  // Three tokens with a one-hour interval cannot refill during the test, so the fourth and every
  // later scrape must be refused.
  Service service({.args = {"--use_ratelimit", "--rate_limit_size=3", "--rate_limit_interval=1h"}});
  ASSERT_TRUE(service.Ready()) << service.Output();

  for (int i = 1; i <= 3; ++i) {
    auto reply = service.Get("/metrics");
    ASSERT_TRUE(reply.has_value()) << reply.error();
    EXPECT_EQ(reply->status, 200u) << reply->body;
    // The count rises by exactly one per accepted scrape, so each scrape runs the tool once.
    EXPECT_EQ(service.ToolRuns(), i);
  }
  ExpectRateLimited(service.Get("/metrics"));
  // A query string does not change the route, so this request is limited too.
  ExpectRateLimited(service.Get("/metrics?again=1"));
  // Still 3: refused scrapes never reach the tool.
  EXPECT_EQ(service.ToolRuns(), 3);

  // The other routes are never limited, however empty the bucket.
  for (const char* target : {"/healthz", "/", "/favicon.ico"}) {
    auto reply = service.Get(target);
    ASSERT_TRUE(reply.has_value()) << target;
    EXPECT_EQ(reply->status, 200u) << target;
  }
  // After the other routes, /metrics is still refused and the tool count is unchanged.
  ExpectRateLimited(service.Get("/metrics"));
  EXPECT_EQ(service.ToolRuns(), 3);

  EXPECT_THAT(service.Log(), HasSubstr("ratelimit middleware init"));
  EXPECT_THAT(service.Log(),
              HasSubstr("ratelimit middleware init rateLimitInterval: 1h0m0s, rateLimitSize: 3"));
}

TEST(FrontE2ETest, LimiterThatCannotBeMadeRefusesEveryScrape) {
  // A size of zero makes the limiter fail to build. The test expects the service still to start
  // and to refuse every scrape, not to serve them unlimited.
  Service service({.args = {"--use_ratelimit", "--rate_limit_size=0"}});
  ASSERT_TRUE(service.Ready()) << service.Output();

  ExpectRateLimited(service.Get("/metrics"));
  ExpectRateLimited(service.Get("/metrics"));
  // No run at all, because the refusals happen before the tool.
  EXPECT_EQ(service.ToolRuns(), 0);
  EXPECT_THAT(service.Log(),
              HasSubstr("ratelimit middleware init error: limit must be greater than zero"));
  auto page = service.Get("/");
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(page->status, 200u);
}

TEST(FrontE2ETest, LandingPageNotFoundAndIconWithoutRateLimit) {
  Service service;
  ASSERT_TRUE(service.Ready()) << service.Output();

  // Without rate limiting every scrape runs the tool.
  for (int i = 0; i < 5; ++i) {
    auto reply = service.Get("/metrics");
    ASSERT_TRUE(reply.has_value()) << reply.error();
    EXPECT_EQ(reply->status, 200u);
  }
  EXPECT_EQ(service.ToolRuns(), 5);

  const std::string page = ExpectedPage("/metrics");
  ASSERT_FALSE(page.empty());
  // The landing page answers POST the same as GET.
  for (const char* method : {"GET", "POST"}) {
    auto reply = testsupport::HttpDo(service.port(), method, "/");
    ASSERT_TRUE(reply.has_value()) << method;
    EXPECT_EQ(reply->status, 200u) << method;
    EXPECT_EQ(reply->Header("Content-Type"), "text/html; charset=UTF-8") << method;
    EXPECT_EQ(reply->body, page) << method;
  }

  // Routing is exact: a trailing slash, an extra suffix or another name all give the plain-text
  // 404.
  for (const char* target : {"/index.html", "/foo", "/metricsx", "/metrics/", "/healthz/"}) {
    auto reply = service.Get(target);
    ASSERT_TRUE(reply.has_value()) << target;
    EXPECT_EQ(reply->status, 404u) << target;
    EXPECT_EQ(reply->Header("Content-Type"), "text/plain; charset=utf-8") << target;
    EXPECT_EQ(reply->Header("X-Content-Type-Options"), "nosniff") << target;
    EXPECT_EQ(reply->body, "404 page not found\n") << target;
  }

  auto icon = service.Get("/favicon.ico");
  ASSERT_TRUE(icon.has_value());
  EXPECT_EQ(icon->status, 200u);
  EXPECT_EQ(icon->Header("Content-Type"), "image/x-icon");
  // The icon is compared byte for byte with the file named at build time.
  EXPECT_EQ(icon->body, testsupport::ReadFile(FWTALLY_FAVICON_FILE));
}

TEST(FrontE2ETest, MetricsPathIsLinkedExactlyAsConfigured) {
  // The ampersand and the quotes are expected to appear in the href exactly as written, with no
  // escaping.
  const std::string path = R"(/scrape&x="1")";
  Service service({.args = {}, .metrics_path = path});
  ASSERT_TRUE(service.Ready()) << service.Output();
  auto reply = service.Get("/");
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ(reply->body, ExpectedPage(path));
  EXPECT_THAT(reply->body, HasSubstr(R"(<a href="/scrape&x="1"">Metrics</a>)"));
}

}  // namespace
}  // namespace e2e
