#include "pkg/http/handler.h"

#include <string>

namespace http {

std::string_view Path(const Request& request) {
  std::string_view target(request.target().data(), request.target().size());
  // Absolute form ("GET http://host/path HTTP/1.1"), as proxies send it: the path starts
  // after the authority.
  if (!target.starts_with('/')) {
    const std::size_t scheme_end = target.find("://");
    if (scheme_end != std::string_view::npos) {
      const std::size_t path_start = target.find_first_of("/?", scheme_end + 3);
      target =
          path_start == std::string_view::npos ? std::string_view() : target.substr(path_start);
    }
  }
  return target.substr(0, target.find('?'));
}

void Error(ResponseWriter& writer, std::string_view text, unsigned status) {
  HeaderFields& header = writer.Header();
  // A reply meant for another outcome must not leak its length or coding into the error.
  header.erase(boost::beast::http::field::content_length);
  header.erase(boost::beast::http::field::content_encoding);
  header.set(boost::beast::http::field::content_type, "text/plain; charset=utf-8");
  header.set("X-Content-Type-Options", "nosniff");
  writer.WriteHeader(status);
  std::string body(text);
  body.push_back('\n');
  (void)writer.Write(body);
}

void NotFound(ResponseWriter& writer) {
  Error(writer, "404 page not found", 404);
}

}  // namespace http
