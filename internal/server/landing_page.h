// The landing page on "/": the service name, links to its endpoints and its version, rendered
// once at set-up and then served as fixed bytes. Every other unrouted path gets 404.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "pkg/errors/error.h"
#include "pkg/http/handler.h"

namespace server {

struct LandingPageLinks {
  std::string Address;  // the anchor's target, inserted as it is
  std::string Text;
};

struct LandingPageConfig {
  std::string CSS;  // empty: the built-in style sheet
  std::string Name;
  std::vector<LandingPageLinks> Links;
  std::string Version;
};

class LandingPageHandler final : public http::Handler {
 public:
  explicit LandingPageHandler(std::string page) : landingPage(std::move(page)) {}

  // "/" gets the page with status 200, whatever the method; any other path gets 404.
  void ServeHTTP(http::ResponseWriter& writer, const http::Request& request) override;

 private:
  const std::string landingPage;
};

// Renders the page. Nothing is escaped: the values are the operator's own configuration and
// are placed in the page exactly as given. Fails only on a template error.
std::expected<std::shared_ptr<LandingPageHandler>, errors::Error> NewLandingPage(
    std::string css, std::string name, std::vector<LandingPageLinks> links, std::string version);

}  // namespace server
