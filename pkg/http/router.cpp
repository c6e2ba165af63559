/*
 * Maps a request to a Route. Handle validates patterns and keeps them in an ordered map. Match
 * decodes and cleans the request path, and answers with a 301 route when a trailing slash is
 * missing or cleaning changed the path. Otherwise it takes the exact pattern or the longest
 * subtree pattern ending in "/", falling back to a 404 handler. Redirect and 404 routes are
 * inline.
 */
#include "pkg/http/router.h"

#include <utility>

#include "pkg/http/clean_path.h"
#include "pkg/utils/quote.h"

namespace http {
namespace {

namespace beast_http = boost::beast::http;

// Escapes the five HTML-special characters so the location can sit inside the href attribute of
// the redirect body.
std::string HtmlEscape(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '\'':
        out += "&#39;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&#34;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

// 301 to `location`; GET gets a short HTML body naming it, HEAD only the headers.
class RedirectHandler final : public Handler {
 public:
  explicit RedirectHandler(std::string location) : location_(std::move(location)) {}

  void ServeHTTP(ResponseWriter& writer, const Request& request) override {
    HeaderFields& header = writer.Header();
    header.set(beast_http::field::location, location_);
    // Only GET and HEAD are told the body is HTML, and only GET actually gets it.
    const bool get = request.method() == beast_http::verb::get;
    if (get || request.method() == beast_http::verb::head) {
      header.set(beast_http::field::content_type, "text/html; charset=utf-8");
    }
    writer.WriteHeader(301);
    if (get) {
      (void)writer.Write("<a href=\"" + HtmlEscape(location_) + "\">Moved Permanently</a>.\n\n");
    }
  }

 private:
  std::string location_;
};

class NotFoundHandler final : public Handler {
 public:
  void ServeHTTP(ResponseWriter& writer, const Request&) override { NotFound(writer); }
};

Route Redirect(std::string path, std::string_view target) {
  std::string location = EscapePath(path);
  const std::size_t query = target.find('?');
  // The original query is kept only when something follows the "?": a target ending "?x=1" keeps
  // "?x=1", while one ending in a bare "?" drops it.
  if (query != std::string_view::npos && query + 1 < target.size()) {
    location.append(target.substr(query));
  }
  return Route{std::make_shared<RedirectHandler>(std::move(location)), Dispatch::kInline};
}

}  // namespace

errors::Status Router::Handle(std::string pattern, std::shared_ptr<Handler> handler,
                              Dispatch dispatch) {
  // The checks run in this order, so an empty pattern reports emptiness rather than a missing
  // slash, and the duplicate check only ever sees valid patterns.
  if (pattern.empty()) return errors::Error("http: invalid pattern: empty");
  if (!pattern.starts_with('/')) {
    return errors::Errorf("http: invalid pattern {}: it must begin with \"/\"",
                          utils::Quote(pattern));
  }
  if (const std::string clean = CleanPath(pattern); clean != pattern) {
    return errors::Errorf("http: invalid pattern {}: not a clean path (clean form {})",
                          utils::Quote(pattern), utils::Quote(clean));
  }
  if (!handler) return errors::Errorf("http: nil handler for pattern {}", utils::Quote(pattern));
  if (routes_.contains(pattern)) {
    return errors::Errorf("http: multiple registrations for {}", utils::Quote(pattern));
  }
  routes_.emplace(std::move(pattern), Route{std::move(handler), dispatch});
  return std::nullopt;
}

Route Router::Match(const Request& request) const {
  const std::string_view raw = Path(request);
  // Patterns name decoded paths, as a browser shows them: "/%6Detrics" is "/metrics".
  const std::string path = DecodePath(raw).value_or(std::string(raw));
  const std::string clean = CleanPath(path);
  const std::string_view target(request.target().data(), request.target().size());

  // A path naming only a subtree's root, such as "/docs" when just "/docs/" is registered, is
  // redirected to "/docs/" before the cleaning redirect is considered.
  if (!routes_.contains(clean) && clean != "/" && routes_.contains(clean + "/")) {
    return Redirect(clean + "/", target);
  }
  if (clean != path) return Redirect(clean, target);

  if (const auto exact = routes_.find(clean); exact != routes_.end()) return exact->second;
  // The longest subtree pattern that holds the path is the most specific one.
  const Route* best = nullptr;
  std::size_t best_length = 0;
  for (const auto& [pattern, route] : routes_) {
    // With "/" and "/api/" registered, "/api/v1" takes "/api/" because 5 bytes beat 1. A
    // registered "/" holds every path that starts with "/", so the 404 route is reached only
    // without it.
    if (pattern.ends_with('/') && clean.starts_with(pattern) && pattern.size() > best_length) {
      best = &route;
      best_length = pattern.size();
    }
  }
  if (best != nullptr) return *best;
  return Route{std::make_shared<NotFoundHandler>(), Dispatch::kInline};
}

}  // namespace http
