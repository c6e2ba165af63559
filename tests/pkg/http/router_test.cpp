/*
 * Tests the path router. Handle registers patterns, and Match picks a handler and its dispatch
 * mode for a request; Serve runs that handler into a FakeWriter so the status, headers and body
 * can be checked. Patterns ending in "/" match whole subtrees, the longest pattern wins, and an
 * exact pattern beats the subtree of the same name. Unclean paths, and paths that need a trailing
 * slash, are redirected with 301 to their clean form. Misses get a plain 404, and bad
 * registrations are refused with messages.
 */
#include "pkg/http/router.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/pkg/http/fake_writer.h"

namespace http {
namespace {

using httptest::FakeWriter;
using httptest::Named;
namespace beast_http = boost::beast::http;

// 11 is Beast's integer form of HTTP/1.1.
Request MakeRequest(std::string_view target, beast_http::verb method = beast_http::verb::get) {
  return Request(method, boost::beast::string_view(target.data(), target.size()), 11);
}

// Match yields a handler even for redirects and misses, as the 301 and 404 cases show.
FakeWriter Serve(const Router& router, const Request& request) {
  FakeWriter writer;
  router.Match(request).handler->ServeHTTP(writer, request);
  return writer;
}

// Each handler answers with its own pattern, so the body names the route that was taken.
Router ServiceLikeRouter() {
  Router router;
  for (const char* pattern :
       {"/", "/healthz", "/metrics", "/favicon.ico", "/api/", "/api/v1/", "/docs", "/docs/"}) {
    EXPECT_EQ(router.Handle(pattern, Named(pattern)), std::nullopt) << pattern;
  }
  return router;
}

TEST(RouterTest, MatchesAndRedirectsLikeAServeMux) {
  struct Case {
    std::string target;
    unsigned status;
    std::string route_or_location;  // the handler's name for 200, the Location for 301
  };
  // "/api" is redirected to "/api/" because only the subtree exists, while "/docs" has an exact
  // route. Cleaning collapses "//", removes "." and ".." ("/x/.." becomes "/") and keeps a
  // trailing slash. The Location keeps the query and the percent escapes as they were sent, such
  // as %20 and %3F.
  const Case cases[] = {
      {"/healthz", 200, "/healthz"},
      {"/healthz?verbose=1&x", 200, "/healthz"},
      {"/healthz/", 200, "/"},  // not the exact route: falls through to "/"
      {"/metrics/", 200, "/"},
      {"/", 200, "/"},
      {"/favicon.ico", 200, "/favicon.ico"},
      {"/metricsx", 200, "/"},
      {"/api/", 200, "/api/"},
      {"/api/x/y", 200, "/api/"},
      {"/api/v1/items", 200, "/api/v1/"},  // the longer subtree wins
      {"/api/v1/", 200, "/api/v1/"},
      {"/docs", 200, "/docs"},  // an exact route beats the subtree of the same name
      {"/docs/page", 200, "/docs/"},
      {"/%68ealthz", 200, "/healthz"},  // patterns name decoded paths
      {"http://example.com/healthz?x", 200, "/healthz"},
      {"/api", 301, "/api/"},
      {"/api?q=1&r=2", 301, "/api/?q=1&r=2"},
      {"/api/v1", 301, "/api/v1/"},
      {"//healthz", 301, "/healthz"},
      {"/a/../healthz", 301, "/healthz"},
      {"/a/../healthz?x=1&y=%20", 301, "/healthz?x=1&y=%20"},
      {"/./metrics/", 301, "/metrics/"},
      {"/x/..", 301, "/"},
      {"/api//v1/z", 301, "/api/v1/z"},
      {"/a/../dir%20name/", 301, "/dir%20name/"},
      {"/a/../caf%C3%A9", 301, "/caf%C3%A9"},
      {"/a/../q%3Fmark", 301, "/q%3Fmark"},
      {"/healthz?", 200, "/healthz"},
  };
  const Router router = ServiceLikeRouter();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const FakeWriter writer = Serve(router, MakeRequest(c.target));
    EXPECT_EQ(writer.status, c.status);
    if (c.status == 200) {
      EXPECT_EQ(writer.body, c.route_or_location);
    } else {
      EXPECT_EQ(writer.Get("Location"), c.route_or_location);
    }
  }
}

// GET gets an HTML body linking the Location, with "<b>" escaped as "&lt;b&gt;". HEAD gets the
// same Content-Type but no body. POST gets only the Location, with no Content-Type and no body.
TEST(RouterTest, RedirectReplyForGetAndHead) {
  const Router router = ServiceLikeRouter();
  const FakeWriter get = Serve(router, MakeRequest("//healthz?a=<b>"));
  EXPECT_EQ(get.status, 301u);
  EXPECT_EQ(get.Get("Location"), "/healthz?a=<b>");
  EXPECT_EQ(get.Get("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(get.body, "<a href=\"/healthz?a=&lt;b&gt;\">Moved Permanently</a>.\n\n");

  const FakeWriter head = Serve(router, MakeRequest("//healthz", beast_http::verb::head));
  EXPECT_EQ(head.status, 301u);
  EXPECT_EQ(head.Get("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(head.body, "");

  const FakeWriter post = Serve(router, MakeRequest("//healthz", beast_http::verb::post));
  EXPECT_EQ(post.status, 301u);
  EXPECT_EQ(post.Get("Location"), "/healthz");
  EXPECT_EQ(post.Get("Content-Type"), "<none>");
  EXPECT_EQ(post.body, "");
}

TEST(RouterTest, NoMatchIsThePlainNotFoundReply) {
  Router router;
  ASSERT_EQ(router.Handle("/healthz", Named("healthz")), std::nullopt);
  const FakeWriter writer = Serve(router, MakeRequest("/elsewhere?x=1"));
  // The query plays no part: a miss is a miss.
  EXPECT_EQ(writer.status, 404u);
  EXPECT_EQ(writer.Get("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(writer.Get("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(writer.body, "404 page not found\n");
}

// The dispatch mode given at registration comes back from Match. A redirect to a worker route
// still reports inline.
TEST(RouterTest, DispatchTravelsWithTheRoute) {
  Router router;
  ASSERT_EQ(router.Handle("/metrics", Named("m"), Dispatch::kWorker), std::nullopt);
  ASSERT_EQ(router.Handle("/", Named("root")), std::nullopt);
  EXPECT_EQ(router.Match(MakeRequest("/metrics")).dispatch, Dispatch::kWorker);
  EXPECT_EQ(router.Match(MakeRequest("/")).dispatch, Dispatch::kInline);
  // Redirects and 404s never need a worker.
  EXPECT_EQ(router.Match(MakeRequest("//metrics")).dispatch, Dispatch::kInline);
}

// The clean form is named in each message. A refused pattern leaves the router unchanged, so
// "/healthz" still answers "first".
TEST(RouterTest, HandleRefusesBadPatterns) {
  struct Case {
    std::string pattern;
    std::string error;
  };
  const Case cases[] = {
      {"", "http: invalid pattern: empty"},
      {"metrics", "http: invalid pattern \"metrics\": it must begin with \"/\""},
      {"/a//b", "http: invalid pattern \"/a//b\": not a clean path (clean form \"/a/b\")"},
      {"/a/./b/", "http: invalid pattern \"/a/./b/\": not a clean path (clean form \"/a/b/\")"},
      {"/a/..", "http: invalid pattern \"/a/..\": not a clean path (clean form \"/\")"},
      {"/healthz", "http: multiple registrations for \"/healthz\""},
  };
  Router router;
  ASSERT_EQ(router.Handle("/healthz", Named("first")), std::nullopt);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    const errors::Status status = router.Handle(c.pattern, Named("x"));
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->Message(), c.error);
  }
  const errors::Status null_handler = router.Handle("/null", nullptr);
  ASSERT_TRUE(null_handler.has_value());
  EXPECT_EQ(null_handler->Message(), "http: nil handler for pattern \"/null\"");
  // The first registration still stands.
  EXPECT_EQ(Serve(router, MakeRequest("/healthz")).body, "first");
}

TEST(HandlerTest, PathDropsTheQuery) {
  EXPECT_EQ(Path(MakeRequest("/a/b?c=d?e")), "/a/b");
  EXPECT_EQ(Path(MakeRequest("/")), "/");
  EXPECT_EQ(Path(MakeRequest("http://host:80/x?y")), "/x");
  EXPECT_EQ(Path(MakeRequest("http://host")), "");
}

// Error removes the Content-Encoding and Content-Length set earlier, since the new plain-text body
// would not match them, and adds a newline to the message.
TEST(HandlerTest, ErrorReplacesLengthAndCoding) {
  FakeWriter writer;
  writer.Header().set("Content-Encoding", "gzip");
  writer.Header().set("Content-Length", "99");
  Error(writer, "An error has occurred", 500);
  EXPECT_EQ(writer.status, 500u);
  EXPECT_EQ(writer.Get("Content-Encoding"), "<none>");
  EXPECT_EQ(writer.Get("Content-Length"), "<none>");
  EXPECT_EQ(writer.Get("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(writer.Get("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(writer.body, "An error has occurred\n");
}

}  // namespace
}  // namespace http
