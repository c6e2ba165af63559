/*
 * Parses an HTTP request URI into scheme, userinfo, host, query, opaque part and path. Parse
 * rejects control characters, splits off the scheme, then the query at the first '?', then an
 * authority after "//". ParseAuthority splits that authority at its last '@'. Unescape decodes
 * %-escapes under rules chosen by its Mode, and ValidateURI finally requires http or https.
 */
#include "pkg/utils/uri.h"

#include "pkg/utils/quote.h"

namespace utils {
namespace {

// Unescape adds no rules for kPath and kUserPassword; kHost and kZone restrict both what may be
// escaped and which bytes may appear raw.
enum class Mode { kPath, kHost, kZone, kUserPassword };

bool IsAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int Unhex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// Whether a host (or zone) byte must be written %-escaped.
bool HostNeedsEscape(unsigned char c) {
  if (IsAlnum(static_cast<char>(c))) return false;
  switch (c) {
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
    case ':':
    case '[':
    case ']':
    case '<':
    case '>':
    case '"':
    case '-':
    case '_':
    case '.':
    case '~':
      return false;
    default:
      return true;
  }
}

std::expected<std::string, errors::Error> Unescape(std::string_view s, Mode mode) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const char c = s[i];
    if (c == '%') {
      // A '%' needs two hex digits after it; "%4" at the end or "%zz" is an error quoting up to
      // three bytes.
      if (i + 2 >= s.size() || !IsHex(s[i + 1]) || !IsHex(s[i + 2])) {
        return std::unexpected(errors::Errorf("invalid URL escape {}", Quote(s.substr(i, 3))));
      }
      const std::string_view escape = s.substr(i, 3);
      const unsigned char value =
          static_cast<unsigned char>(Unhex(s[i + 1]) << 4 | Unhex(s[i + 2]));
      // In a host only non-ASCII bytes may be escaped; "%25" introduces an IPv6 zone.
      if (mode == Mode::kHost && Unhex(s[i + 1]) < 8 && escape != "%25") {
        return std::unexpected(errors::Errorf("invalid URL escape {}", Quote(escape)));
      }
      // Inside a zone an escape may yield '%', a space or a byte a host may hold raw; any other
      // escaped byte, non-ASCII included, is refused.
      if (mode == Mode::kZone && escape != "%25" && value != ' ' && HostNeedsEscape(value)) {
        return std::unexpected(errors::Errorf("invalid URL escape {}", Quote(escape)));
      }
      out += static_cast<char>(value);
      i += 3;
      continue;
    }
    // In a host or zone raw ASCII outside the allowed set fails, while raw bytes from 0x80 up
    // pass, so UTF-8 host names are kept.
    if ((mode == Mode::kHost || mode == Mode::kZone) && static_cast<unsigned char>(c) < 0x80 &&
        HostNeedsEscape(static_cast<unsigned char>(c))) {
      return std::unexpected(
          errors::Errorf("invalid character {} in host name", Quote(s.substr(i, 1))));
    }
    out += c;
    ++i;
  }
  return out;
}

bool ValidOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port.front() != ':') return false;
  for (char c : port.substr(1)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::expected<std::string, errors::Error> ParseHost(std::string_view host) {
  if (host.starts_with('[')) {
    // The last ']' is taken, so the port check sees only what follows it: "[::1]:8080" leaves
    // ":8080".
    const std::size_t close = host.rfind(']');
    if (close == std::string_view::npos) {
      return std::unexpected(errors::Error("missing ']' in host"));
    }
    const std::string_view port = host.substr(close + 1);
    if (!ValidOptionalPort(port)) {
      return std::unexpected(errors::Errorf("invalid port {} after host", Quote(port)));
    }
    // "[fe80::1%25eth0]" splits into "[fe80::1", "%25eth0" and "]", each unescaped under its own
    // mode and then joined as "[fe80::1%eth0]".
    const std::size_t zone = host.substr(0, close).find("%25");
    if (zone != std::string_view::npos) {
      auto before = Unescape(host.substr(0, zone), Mode::kHost);
      if (!before) return before;
      auto inside = Unescape(host.substr(zone, close - zone), Mode::kZone);
      if (!inside) return inside;
      auto after = Unescape(host.substr(close), Mode::kHost);
      if (!after) return after;
      return *before + *inside + *after;
    }
  } else if (const std::size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    const std::string_view port = host.substr(colon);
    if (!ValidOptionalPort(port)) {
      return std::unexpected(errors::Errorf("invalid port {} after host", Quote(port)));
    }
  }
  return Unescape(host, Mode::kHost);
}

bool ValidUserinfo(std::string_view text) {
  for (char c : text) {
    if (IsAlnum(c)) continue;
    switch (c) {
      case '-':
      case '.':
      case '_':
      case ':':
      case '~':
      case '!':
      case '$':
      case '&':
      case '\'':
      case '(':
      case ')':
      case '*':
      case '+':
      case ',':
      case ';':
      case '=':
      case '%':
      case '@':
        continue;
      default:
        return false;
    }
  }
  return true;
}

errors::Status ParseAuthority(std::string_view authority, RequestURI& uri) {
  // The last '@' splits, so an earlier '@' stays in the userinfo: "a@b@host" gives user "a@b".
  const std::size_t at = authority.rfind('@');
  auto host = ParseHost(at == std::string_view::npos ? authority : authority.substr(at + 1));
  if (!host) return host.error();
  uri.host = std::move(*host);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view userinfo = authority.substr(0, at);
  if (!ValidUserinfo(userinfo)) return errors::Error("net/url: invalid userinfo");
  // Only the first colon separates user from password, so a password may hold colons; both are
  // stored unescaped as "user:password".
  const std::size_t colon = userinfo.find(':');
  auto user = Unescape(userinfo.substr(0, colon), Mode::kUserPassword);
  if (!user) return user.error();
  uri.userinfo = std::move(*user);
  if (colon != std::string_view::npos) {
    auto password = Unescape(userinfo.substr(colon + 1), Mode::kUserPassword);
    if (!password) return password.error();
    uri.userinfo += ":" + *password;
  }
  return std::nullopt;
}

// Splits off a leading "scheme:"; a text whose first character cannot start a scheme has none.
std::expected<std::string_view, errors::Error> SplitScheme(std::string_view text, RequestURI& uri) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) continue;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
      // A digit, '+', '-' or '.' may appear in a scheme but not first, so text starting with one
      // has no scheme.
      if (i == 0) return text;
      continue;
    }
    if (c == ':') {
      if (i == 0) return std::unexpected(errors::Error("missing protocol scheme"));
      uri.scheme.assign(text.substr(0, i));
      for (char& s : uri.scheme) {
        if (s >= 'A' && s <= 'Z') s = static_cast<char>(s - 'A' + 'a');
      }
      return text.substr(i + 1);
    }
    // Any other character before a colon, such as '/', means there is no scheme: "/a:b" is a plain
    // path.
    return text;
  }
  return text;
}

std::expected<RequestURI, errors::Error> Parse(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      return std::unexpected(errors::Error("net/url: invalid control character in URL"));
    }
  }
  if (text.empty()) return std::unexpected(errors::Error("empty url"));
  RequestURI uri;
  // "*" is the asterisk form of request target that HTTP allows for OPTIONS.
  if (text == "*") {
    uri.path = "*";
    return uri;
  }
  auto split = SplitScheme(text, uri);
  if (!split) return std::unexpected(split.error());
  std::string_view rest = *split;

  // A request URI carries no fragment, so "#" stays part of the path.
  if (const std::size_t question = rest.find('?'); question != std::string_view::npos) {
    uri.raw_query.assign(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }
  // Without a leading slash only a scheme makes the text valid, as an opaque part; "a/b" with no
  // scheme is refused.
  if (!rest.starts_with('/')) {
    if (!uri.scheme.empty()) {
      uri.opaque.assign(rest);  // rootless: "mailto:a@b"
      return uri;
    }
    return std::unexpected(errors::Error("invalid URI for request"));
  }
  if (!uri.scheme.empty() && rest.starts_with("//")) {
    std::string_view authority = rest.substr(2);
    rest = {};
    if (const std::size_t slash = authority.find('/'); slash != std::string_view::npos) {
      rest = authority.substr(slash);
      authority = authority.substr(0, slash);
    }
    if (errors::Status failed = ParseAuthority(authority, uri)) return std::unexpected(*failed);
  }
  auto path = Unescape(rest, Mode::kPath);
  if (!path) return std::unexpected(path.error());
  uri.path = std::move(*path);
  return uri;
}

}  // namespace

std::expected<RequestURI, errors::Error> ParseRequestURI(std::string_view text) {
  auto uri = Parse(text);
  if (!uri) {
    return std::unexpected(errors::Errorf("parse {}: {}", Quote(text), uri.error().Message()));
  }
  return uri;
}

errors::Status ValidateURI(std::string_view text) {
  auto uri = ParseRequestURI(text);
  if (!uri) return errors::Wrap("invalid URI format", uri.error());
  if (uri->scheme == "http" || uri->scheme == "https") return std::nullopt;
  return errors::Errorf("unsupported scheme: {}", uri->scheme);
}

}  // namespace utils
