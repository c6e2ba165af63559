/*
 * Path helpers for request paths. CleanPath roots a path, lets Lexical resolve its segments, then
 * puts back a trailing slash. DecodePath and EscapePath work byte by byte in opposite directions:
 * one rejects malformed escapes, the other escapes every byte outside a fixed allowed set in
 * upper-case hex.
 */
#include "pkg/http/clean_path.h"

#include <vector>

namespace http {
namespace {

// -1 marks a non-hex character; both letter cases are accepted.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Resolves "." and ".." and folds slashes of a rooted path; the result has no trailing slash
// unless it is "/".
std::string Lexical(std::string_view path) {
  std::vector<std::string_view> segments;
  std::size_t i = 0;
  while (i < path.size()) {
    std::size_t end = path.find('/', i);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view segment = path.substr(i, end - i);
    if (segment.empty() || segment == ".") {
      // nothing
    } else if (segment == "..") {
      // ".." at the root is dropped rather than climbing above it: "/../a" gives "/a".
      if (!segments.empty()) segments.pop_back();
    } else {
      segments.push_back(segment);
    }
    // When the path ends in '/', `i` lands on its size and the loop ends, so no empty final
    // segment is read.
    i = end + 1;
  }
  std::string out;
  for (const std::string_view segment : segments) {
    out.push_back('/');
    out.append(segment);
  }
  if (out.empty()) out.push_back('/');
  return out;
}

}  // namespace

std::string CleanPath(std::string_view path) {
  std::string rooted;
  // Rooting first keeps a relative ".." from escaping: "a/../../b" gives "/b".
  if (!path.starts_with('/')) rooted.push_back('/');
  rooted.append(path);
  std::string clean = Lexical(rooted);
  // Lexical drops every trailing slash, so one is put back when the input had one: "/a/." gives
  // "/a" but "/a/./" gives "/a/".
  if (rooted.ends_with('/') && clean != "/") clean.push_back('/');
  return clean;
}

std::optional<std::string> DecodePath(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '%') {
      out.push_back(path[i]);
      continue;
    }
    // An escape needs two more characters: "%4" or a final "%" makes the whole decode absent.
    if (i + 2 >= path.size()) return std::nullopt;
    const int high = HexValue(path[i + 1]);
    const int low = HexValue(path[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    // Any byte can come out, "%2F" a slash and "%00" a NUL, and the result is not cleaned again.
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return out;
}

std::string EscapePath(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    const bool keep = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                      (byte >= '0' && byte <= '9') ||
                      std::string_view("-_.~$&+,/:;=@").find(c) != std::string_view::npos;
    if (keep) {
      out.push_back(c);
    } else {
      out.push_back('%');
      // High nibble then low, so a space (0x20) becomes "%20".
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0x0F]);
    }
  }
  return out;
}

}  // namespace http
