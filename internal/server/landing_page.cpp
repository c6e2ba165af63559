/*
 * Builds the landing page once: NewLandingPage fills the built-in template with the name, version,
 * style sheet and one list entry per link, then hands the finished text to a LandingPageHandler.
 * The handler serves that fixed string for "/" and answers 404 on every other path it receives, so
 * no template work happens per request. A style sheet supplied by the caller replaces the built-in
 * one entirely, and an empty one selects it.
 */
#include "internal/server/landing_page.h"

#include <string_view>
#include <utility>

#include "internal/server/page_template.h"

namespace server {

namespace {

// The {{.Field}} placeholders and the {{range .Links}}...{{end}} section are resolved against the
// TemplateData built in NewLandingPage: top-level names here must match the keys of data.fields,
// and names inside the range must match the keys of each link record.
constexpr std::string_view kPageText = R"(
<!DOCTYPE html>
<html lang="en">
<head>
    <meta charset="UTF-8">
    <meta name="viewport" content="width=device-width, initial-scale=1.0">
    <link rel="icon" type="image/x-icon" href="/favicon.ico">
    <title>{{.Name}}</title>
    <style>{{.CSS}}</style>
</head>
<body>
    <h1>{{.Name}}</h1>
    <ul>
        {{range .Links}}<li><a href="{{.Address}}">{{.Text}}</a></li>
        {{end}}
    </ul>
    <p class="version">Version: {{.Version}}</p>
</body>
</html>
)";

// Entrance effects first; the rules are then repeated with continuous effects, which come
// later and so take over once the page has settled.
constexpr std::string_view kBuiltinCSS = R"(
body {
    font-family: Arial, sans-serif;
    font-size: 18px;
    line-height: 1.8;
    color: #fff;
    text-align: center;
    background: linear-gradient(45deg, #6e7dff, #00b5e2);
    margin: 0;
    padding: 0;
    min-height: 100vh;
    display: flex;
    flex-direction: column;
    justify-content: center;
    align-items: center;
}
h1 {
    font-size: 4.5em;
    font-weight: bold;
    color: #fff;
    text-shadow: 2px 4px 12px rgba(0, 0, 0, 0.35);
    margin-bottom: 0.5em;
    animation: slideDown 1s ease-out;
}
h2 {
    font-size: 2.2em;
    font-weight: bold;
    color: #fff;
    text-shadow: 1px 2px 8px rgba(0, 0, 0, 0.3);
}
ul {
    list-style: none;
    padding: 0;
    margin: 0;
    width: 100%;
    display: flex;
    flex-direction: column;
    align-items: center;
}
li {
    width: 80%;
    max-width: 600px;
    margin: 12px 0;
    padding: 18px 24px;
    box-sizing: border-box;
    background: rgba(255, 255, 255, 0.18);
    border-radius: 20px;
    backdrop-filter: blur(10px);
    -webkit-backdrop-filter: blur(10px);
    transition: transform 0.3s ease, box-shadow 0.3s ease;
    animation: fadeIn 1.2s ease-out;
}
li:hover {
    transform: translateY(-6px) scale(1.03);
    box-shadow: 0 12px 24px rgba(0, 0, 0, 0.25);
}
a {
    display: inline-block;
    padding: 10px 28px;
    font-weight: bold;
    color: #fff;
    text-decoration: none;
    background: rgba(255, 255, 255, 0.2);
    border-radius: 12px;
    transition: background 0.3s ease, transform 0.3s ease;
}
a:hover {
    background: rgba(255, 255, 255, 0.4);
    transform: scale(1.08);
}
p {
    color: #e6e6e6;
}
.version {
    font-size: 0.9em;
    margin-top: 48px;
}
button {
    padding: 10px 24px;
    font-size: 1em;
    font-weight: bold;
    color: #fff;
    background: rgba(255, 255, 255, 0.2);
    border: none;
    border-radius: 12px;
    cursor: pointer;
    transition: background 0.3s ease, transform 0.3s ease;
}
button:hover {
    background: rgba(255, 255, 255, 0.4);
    transform: scale(1.05);
}
@media (max-width: 768px) {
    h1 {
        font-size: 3em;
    }
    h2 {
        font-size: 1.6em;
    }
    li {
        width: 90%;
    }
}
@keyframes slideDown {
    from {
        opacity: 0;
        transform: translateY(-60px);
    }
    to {
        opacity: 1;
        transform: translateY(0);
    }
}
@keyframes fadeIn {
    from {
        opacity: 0;
    }
    to {
        opacity: 1;
    }
}

body {
    background: linear-gradient(45deg, #6e7dff, #00b5e2, #6e7dff);
    background-size: 200% 200%;
    animation: gradientSwap 8s ease-in-out infinite alternate;
}
h1 {
    animation: bounce 3s ease-in-out infinite;
}
li {
    animation: float 5s ease-in-out infinite;
}
a {
    animation: pulse 3s ease-in-out infinite;
}
button {
    animation: pulse 4s ease-in-out infinite;
}
@keyframes gradientSwap {
    from {
        background-position: 0% 50%;
    }
    to {
        background-position: 100% 50%;
    }
}
@keyframes bounce {
    0%, 100% {
        transform: translateY(0);
    }
    50% {
        transform: translateY(-14px);
    }
}
@keyframes float {
    0%, 100% {
        transform: translateY(0);
    }
    50% {
        transform: translateY(-8px);
    }
}
@keyframes pulse {
    0%, 100% {
        transform: scale(1);
    }
    50% {
        transform: scale(1.05);
    }
}
)";

}  // namespace

// This handler also receives paths other than "/", so the exact comparison is what gives all of
// them 404.
void LandingPageHandler::ServeHTTP(http::ResponseWriter& writer, const http::Request& request) {
  if (http::Path(request) != "/") {
    http::NotFound(writer);
    return;
  }
  // No status is set before the write, so the write itself sends the page with status 200.
  writer.Header().set("Content-Type", "text/html; charset=UTF-8");
  // A client that has gone away is no concern of ours: the write error is dropped.
  (void)writer.Write(landingPage);
}

// Every failure comes from PageTemplate, either parsing the constant template or executing it; the
// values themselves are never checked.
std::expected<std::shared_ptr<LandingPageHandler>, errors::Error> NewLandingPage(
    std::string css, std::string name, std::vector<LandingPageLinks> links, std::string version) {
  LandingPageConfig config{std::move(css), std::move(name), std::move(links), std::move(version)};
  // The HTTP set-up passes "" here, so its page always carries kBuiltinCSS.
  if (config.CSS.empty()) config.CSS = kBuiltinCSS;

  // The template text is constant, so a parse failure here would repeat on every call rather than
  // depend on the arguments.
  auto page = PageTemplate::Parse("landingPage", kPageText);
  if (!page) return std::unexpected(page.error());

  TemplateData data;
  data.fields = {{"CSS", config.CSS}, {"Name", config.Name}, {"Version", config.Version}};
  // operator[] creates the "Links" list even when `links` is empty, so the range section always
  // finds the key.
  std::vector<TemplateData>& link_records = data.lists["Links"];
  for (const LandingPageLinks& link : config.Links) {
    // Links become nested records in the order given, so the HTTP set-up's Metrics link appears
    // before Health Check.
    link_records.push_back(
        {.fields = {{"Address", link.Address}, {"Text", link.Text}}, .lists = {}});
  }
  auto rendered = page->Execute(data);
  if (!rendered) return std::unexpected(rendered.error());
  // The rendered text moves into the handler, which holds it as a const string for its whole life.
  return std::make_shared<LandingPageHandler>(std::move(*rendered));
}

}  // namespace server
