// URL path helpers of the router: the clean form of a path, percent-decoding and -encoding.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace http {

// The path with "." and ".." segments resolved and repeated slashes folded, always rooted;
// a trailing slash is kept ("/a/../b/" -> "/b/", "" -> "/").
std::string CleanPath(std::string_view path);

// Decodes %XX escapes ("+" stays as it is in a path); absent when an escape is malformed.
std::optional<std::string> DecodePath(std::string_view path);

// Escapes a decoded path for a Location header: bytes outside the unreserved and path
// characters become %XX.
std::string EscapePath(std::string_view path);

}  // namespace http
