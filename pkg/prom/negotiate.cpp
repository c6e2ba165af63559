/*
 * Chooses the response format, escaping and content coding from request headers. parseAccept
 * splits an Accept header into media ranges with parameters and q weights, ordered by preference.
 * NegotiateFormat takes the first range naming a supported format. NegotiateEncoding reads
 * Accept-Encoding lines with a stricter token grammar and picks the offer with the highest weight.
 * ContentType and CodingName turn these choices back into header text.
 */
#include "pkg/prom/negotiate.h"

#include <algorithm>
#include <charconv>
#include <vector>

namespace prom {
namespace {

std::string_view trim(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

// One element of an Accept header. q is 1 when no weight is given, and Param returns the first
// value for a key, or empty when the key is absent.
struct MediaRange {
  std::string_view type;
  std::string_view subtype;
  double q = 1;
  std::vector<std::pair<std::string_view, std::string_view>> params;

  std::string_view Param(std::string_view key) const {
    for (const auto& [k, v] : params) {
      if (k == key) return v;
    }
    return {};
  }
};

std::vector<MediaRange> parseAccept(std::string_view header) {
  std::vector<MediaRange> ranges;
  while (true) {
    const std::size_t comma = header.find(',');
    std::string_view part = header.substr(0, comma);
    const std::size_t semicolon = part.find(';');
    const std::string_view media = trim(part.substr(0, semicolon));
    MediaRange range;
    const std::size_t slash = media.find('/');
    bool valid = true;
    if (media == "*") {
      range.type = range.subtype = "*";
    } else if (slash != media.npos && media.find('/', slash + 1) == media.npos) {
      range.type = trim(media.substr(0, slash));
      range.subtype = trim(media.substr(slash + 1));
    } else {
      valid = false;  // not a media range
    }
    if (valid) {
      std::string_view rest = semicolon == part.npos ? std::string_view() : part.substr(semicolon);
      while (!rest.empty()) {
        rest.remove_prefix(1);  // the ';'
        const std::string_view param = rest.substr(0, rest.find(';'));
        rest.remove_prefix(param.size());
        const std::size_t equals = param.find('=');
        // A parameter without '=' is skipped; rest has already moved past it.
        if (equals == param.npos) continue;
        const std::string_view key = trim(param.substr(0, equals));
        const std::string_view value = trim(param.substr(equals + 1));
        if (key == "q") {
          // An unreadable weight makes the range unacceptable.
          double q = 0;
          const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), q);
          // Only a fully consumed number is accepted, so "0.5x" gives 0. A readable value such as
          // "2" is kept as it is.
          range.q = ec == std::errc() && end == value.data() + value.size() ? q : 0;
        } else {
          range.params.emplace_back(key, value);
        }
      }
      ranges.push_back(std::move(range));
    }
    if (comma == header.npos) break;
    header.remove_prefix(comma + 1);
  }
  // Heavier first, then a concrete type before "*", then a concrete subtype before "*".
  std::stable_sort(ranges.begin(), ranges.end(), [](const MediaRange& a, const MediaRange& b) {
    if (a.q != b.q) return a.q > b.q;
    if ((a.type == "*") != (b.type == "*")) return b.type == "*";
    if ((a.subtype == "*") != (b.subtype == "*")) return b.subtype == "*";
    return false;
  });
  return ranges;
}

bool tokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

struct CodingSpec {
  std::string_view value;
  double q;
};

std::string_view skipSpace(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

// "0" or "1", optionally "." and digits; -1 when the text does not start that way.
double readQuality(std::string_view& s) {
  // s is advanced past what was read, and only the leading digit is checked. "0.25" gives 0.25,
  // and "1.5" gives 1.5.
  if (s.empty() || (s.front() != '0' && s.front() != '1')) return -1;
  double q = s.front() - '0';
  s.remove_prefix(1);
  if (s.empty() || s.front() != '.') return q;
  s.remove_prefix(1);
  double scale = 0.1;
  while (!s.empty() && s.front() >= '0' && s.front() <= '9') {
    q += (s.front() - '0') * scale;
    scale /= 10;
    s.remove_prefix(1);
  }
  return q;
}

// Elements of one header line, up to the first that is not a token with an optional q weight.
void parseEncodingLine(std::string_view s, std::vector<CodingSpec>& specs) {
  while (true) {
    // '/' is accepted inside a token, so an element like "text/html" is read as a single value.
    std::size_t length = 0;
    while (length < s.size() && (tokenChar(s[length]) || s[length] == '/')) ++length;
    if (length == 0) return;
    CodingSpec spec{s.substr(0, length), 1};
    s = skipSpace(s.substr(length));
    if (!s.empty() && s.front() == ';') {
      s = skipSpace(s.substr(1));
      // A parameter other than q, or an unreadable weight, ends parsing of this line; elements
      // already pushed are kept.
      if (!s.starts_with("q=")) return;
      s.remove_prefix(2);
      spec.q = readQuality(s);
      if (spec.q < 0) return;
    }
    specs.push_back(spec);
    s = skipSpace(s);
    // Any text after an element other than a comma also ends the line.
    if (s.empty() || s.front() != ',') return;
    s = skipSpace(s.substr(1));
  }
}

}  // namespace

Negotiated NegotiateFormat(std::string_view accept) {
  Negotiated negotiated;
  // Ranges are tried in sorted order. A zero weight does not exclude a range; it only sorts after
  // heavier ones.
  for (const MediaRange& range : parseAccept(accept)) {
    const std::string_view escaping = range.Param("escaping");
    // Escaping is taken from each range examined until a format matches. A later recognised value
    // overwrites an earlier one, and an unrecognised value leaves negotiated.escaping as it was.
    if (escaping == "allow-utf-8" || escaping == "underscores" || escaping == "dots" ||
        escaping == "values") {
      negotiated.escaping = escaping;
    }
    if (range.type == "application" && range.subtype == "vnd.google.protobuf" &&
        range.Param("proto") == "io.prometheus.client.MetricFamily") {
      // An unrecognised protobuf encoding falls through; the text/plain check below cannot match
      // it, so the next range is tried.
      const std::string_view encoding = range.Param("encoding");
      if (encoding == "delimited") {
        negotiated.format = Format::kProtoDelimited;
        return negotiated;
      }
      if (encoding == "text") {
        negotiated.format = Format::kProtoText;
        return negotiated;
      }
      if (encoding == "compact-text") {
        negotiated.format = Format::kProtoCompactText;
        return negotiated;
      }
    }
    const std::string_view version = range.Param("version");
    // text/plain with no version or version 0.0.4 selects text; any other version is passed over.
    if (range.type == "text" && range.subtype == "plain" &&
        (version == "0.0.4" || version.empty())) {
      negotiated.format = Format::kText;
      return negotiated;
    }
  }
  // No usable range, as with an empty or absent header, means text.
  negotiated.format = Format::kText;
  return negotiated;
}

std::string ContentType(const Negotiated& negotiated) {
  std::string_view media;
  switch (negotiated.format) {
    case Format::kText:
      media = "text/plain; version=0.0.4; charset=utf-8";
      break;
    case Format::kProtoDelimited:
      media =
          "application/vnd.google.protobuf; proto=io.prometheus.client.MetricFamily; "
          "encoding=delimited";
      break;
    case Format::kProtoText:
      media =
          "application/vnd.google.protobuf; proto=io.prometheus.client.MetricFamily; "
          "encoding=text";
      break;
    case Format::kProtoCompactText:
      media =
          "application/vnd.google.protobuf; proto=io.prometheus.client.MetricFamily; "
          "encoding=compact-text";
      break;
  }
  std::string type(media);
  // The escaping parameter is appended for every format.
  type.append("; escaping=").append(negotiated.escaping);
  return type;
}

Coding NegotiateEncoding(std::span<const std::string_view> accept_encoding_lines) {
  std::vector<CodingSpec> specs;
  for (std::string_view line : accept_encoding_lines) parseEncodingLine(line, specs);
  static constexpr Coding kOffers[] = {Coding::kIdentity, Coding::kGzip, Coding::kZstd};
  Coding best = Coding::kIdentity;
  // With no parsed elements best_q stays -1, and identity is returned.
  double best_q = -1;
  // Offers are tried in the order identity, gzip, zstd. A later offer wins only with a strictly
  // higher weight, so "gzip, zstd" gives gzip, while "zstd;q=1, gzip;q=0.9" gives zstd. A bare "*"
  // matches identity first.
  for (Coding offer : kOffers) {
    for (const CodingSpec& spec : specs) {
      if (spec.q > best_q && (spec.value == "*" || spec.value == CodingName(offer))) {
        best_q = spec.q;
        best = offer;
      }
    }
  }
  // A weight of 0 means nothing is acceptable; the body still goes out, uncompressed.
  return best_q == 0 ? Coding::kIdentity : best;
}

std::string_view CodingName(Coding coding) {
  switch (coding) {
    case Coding::kGzip:
      return "gzip";
    case Coding::kZstd:
      return "zstd";
    case Coding::kIdentity:
      break;
  }
  // kIdentity, and any value not listed above, gives "identity".
  return "identity";
}

}  // namespace prom
