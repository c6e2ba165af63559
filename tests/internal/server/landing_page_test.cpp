// The landing page: the rendered text, the built-in style sheet, and 404 for other paths.
#include "internal/server/landing_page.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/internal/server/front_recorder.h"

namespace server {
namespace {

using boost::beast::http::verb;
using testing::MakeRequest;
using testing::Recorder;

// Builds a handler with the given style sheet and links, the name "fwtally" and version "1.0.0",
// and returns the body of a GET on "/". If construction fails, the failure is recorded and an
// empty string is returned, so the caller's comparison fails as well.
std::string Render(std::string css, std::vector<LandingPageLinks> links) {
  auto handler = NewLandingPage(std::move(css), "fwtally", std::move(links), "1.0.0");
  EXPECT_TRUE(handler.has_value());
  if (!handler) return {};
  Recorder recorder;
  (*handler)->ServeHTTP(recorder, MakeRequest(verb::get, "/"));
  return recorder.body();
}

TEST(LandingPageTest, RendersNameLinksInOrderAndVersionUnescaped) {
  struct Case {
    const char* name;
    std::vector<LandingPageLinks> links;
    std::string list;
  };
  // The first href holds quotes and an ampersand, and the expected list keeps them raw, so links
  // go into the page unescaped. Each item ends with a newline and eight spaces of indent. With no
  // links, the list is empty and the ul holds only the surrounding whitespace.
  const Case cases[] = {
      {"the service's two links, the metrics path held exactly as configured",
       {{R"(/m?a=1&b="x")", "Metrics"}, {"/healthz", "Health Check"}},
       R"(<li><a href="/m?a=1&b="x"">Metrics</a></li>
        <li><a href="/healthz">Health Check</a></li>
        )"},
      {"no links: an empty list", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole page is compared, including the leading and trailing newline. The case's list is
    // spliced between the indent after <ul> and the newline before </ul>.
    const std::string want = R"(
<!DOCTYPE html>
<html lang="en">
<head>
    <meta charset="UTF-8">
    <meta name="viewport" content="width=device-width, initial-scale=1.0">
    <link rel="icon" type="image/x-icon" href="/favicon.ico">
    <title>fwtally</title>
    <style>h1 { color: red; }</style>
</head>
<body>
    <h1>fwtally</h1>
    <ul>
        )" + c.list + R"(
    </ul>
    <p class="version">Version: 1.0.0</p>
</body>
</html>
)";
    // A non-empty style sheet is given here, so the expected page shows it inserted verbatim into
    // the style element.
    EXPECT_EQ(Render("h1 { color: red; }", c.links), want);
  }
}

TEST(LandingPageTest, EmptyStyleSheetGivesTheBuiltInOne) {
  const std::string page = Render("", {{"/metrics", "Metrics"}});
  const auto open = page.find("<style>");
  const auto close = page.find("</style>");
  ASSERT_NE(open, std::string::npos);
  ASSERT_NE(close, std::string::npos);
  // The slice runs from "<style>" up to, but not including, "</style>", so only the style element
  // is searched.
  const std::string css = page.substr(open, close - open);
  // Each marker is one fragment of the built-in sheet. The streamed rule names the fragment that
  // is missing.
  for (const char* rule : {"font-family: Arial, sans-serif", "#6e7dff", "#00b5e2",
                           "@media (max-width: 768px)", "@keyframes slideDown", "gradientSwap 8s",
                           "bounce 3s", "float 5s", "pulse 3s", "pulse 4s"}) {
    EXPECT_NE(css.find(rule), std::string::npos) << rule;
  }
}

TEST(LandingPageTest, ServesThePageOnRootOnlyWhateverTheMethod) {
  // One handler serves every case. The expected body comes from a second handler built with the
  // same arguments, so both must render identically.
  auto handler = NewLandingPage("", "fwtally", {{"/metrics", "Metrics"}}, "1.0.0");
  ASSERT_TRUE(handler.has_value());
  const std::string page = Render("", {{"/metrics", "Metrics"}});

  struct Case {
    verb method;
    const char* target;
    bool found;
  };
  // Any method on "/" gets the page, and so does a query string, so only the path is matched.
  // Every other path, including "/index.html", a longer prefix such as "/metricsx" and a trailing
  // slash, gets 404.
  const Case cases[] = {
      {verb::get, "/", true},
      {verb::post, "/", true},
      {verb::head, "/", true},
      {verb::get, "/?refresh=1", true},
      {verb::get, "/index.html", false},
      {verb::get, "/foo", false},
      {verb::get, "/metricsx", false},
      {verb::post, "/healthz/", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(boost::beast::http::to_string(c.method)) + " " + c.target);
    Recorder recorder;
    (*handler)->ServeHTTP(recorder, MakeRequest(c.method, c.target));
    if (c.found) {
      EXPECT_EQ(recorder.status(), 200u);
      EXPECT_EQ(recorder.header("Content-Type"), "text/html; charset=UTF-8");
      EXPECT_EQ(recorder.body(), page);
    } else {
      // A 404 is plain text with nosniff and a fixed body, unlike the HTML page.
      EXPECT_EQ(recorder.status(), 404u);
      EXPECT_EQ(recorder.header("Content-Type"), "text/plain; charset=utf-8");
      EXPECT_EQ(recorder.header("X-Content-Type-Options"), "nosniff");
      EXPECT_EQ(recorder.body(), "404 page not found\n");
    }
  }
}

}  // namespace
}  // namespace server
