// Choosing the exposition format from Accept and the content coding from Accept-Encoding.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace prom {

enum class Format { kText, kProtoDelimited, kProtoText, kProtoCompactText };

struct Negotiated {
  Format format = Format::kText;
  // The name-escaping scheme the client asked for; only echoed in Content-Type.
  std::string escaping = "underscores";
};

// Reads one Accept header value (empty when there is none).
Negotiated NegotiateFormat(std::string_view accept);

// The media type of the format followed by "; escaping=" and the escaping.
std::string ContentType(const Negotiated& negotiated);

enum class Coding { kIdentity, kGzip, kZstd };

// Reads every Accept-Encoding header line and picks among "identity", "gzip" and "zstd", in
// this order of preference on equal weights. When nothing is acceptable the body goes out
// uncompressed all the same.
Coding NegotiateEncoding(std::span<const std::string_view> accept_encoding_lines);

// "identity", "gzip" or "zstd".
std::string_view CodingName(Coding coding);

}  // namespace prom
