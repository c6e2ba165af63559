// Request URIs: an absolute URI with a scheme, or an absolute path, checked by the standard URL
// grammar, and the check of a scrape URI built on it.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "pkg/errors/error.h"

namespace utils {

struct RequestURI {
  std::string scheme;  // lower-cased; empty for an absolute path
  std::string opaque;  // "http:x" gives "x"
  std::string userinfo;
  std::string host;  // with its port
  std::string path;  // %-escapes decoded
  std::string raw_query;
};

// Errors name the text and the reason: `parse "foo": invalid URI for request`,
// `parse "http://h:x/": invalid port ":x" after host`.
std::expected<RequestURI, errors::Error> ParseRequestURI(std::string_view text);

// Absent when `text` is a request URI with the scheme http or https; otherwise
// "invalid URI format: <parse error>" or "unsupported scheme: <scheme>".
errors::Status ValidateURI(std::string_view text);

}  // namespace utils
