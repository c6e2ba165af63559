// Choosing the format from Accept and the coding from Accept-Encoding.
#include "pkg/prom/negotiate.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr const char* kText = "text/plain; version=0.0.4; charset=utf-8; escaping=underscores";
constexpr const char* kDelimited =
    "application/vnd.google.protobuf; proto=io.prometheus.client.MetricFamily; "
    "encoding=delimited; escaping=underscores";

TEST(NegotiateTest, FormatFromAccept) {
  struct Case {
    const char* accept;
    const char* content_type;
  };
  const std::vector<Case> cases = {
      {"", kText},
      {"application/openmetrics-text; version=1.0.0", kText},
      {"application/vnd.google.protobuf;proto=io.prometheus.client.MetricFamily;"
       "encoding=delimited;q=0.7,text/plain;version=0.0.4;q=0.3,*/*;q=0.1",
       kDelimited},
      {"application/vnd.google.protobuf;proto=io.prometheus.client.MetricFamily;"
       "encoding=delimited;escaping=allow-utf-8",
       "application/vnd.google.protobuf; proto=io.prometheus.client.MetricFamily; "
       "encoding=delimited; escaping=allow-utf-8"},
      {"application/vnd.google.protobuf; proto=io.prometheus.client.MetricFamily; encoding=text",
       "application/vnd.google.protobuf; proto=io.prometheus.client.MetricFamily; "
       "encoding=text; escaping=underscores"},
      {"application/vnd.google.protobuf;proto=io.prometheus.client.MetricFamily;"
       "encoding=compact-text",
       "application/vnd.google.protobuf; proto=io.prometheus.client.MetricFamily; "
       "encoding=compact-text; escaping=underscores"},
      // Another encoding or another message type is skipped.
      {"application/vnd.google.protobuf;proto=io.prometheus.client.MetricFamily;encoding=json",
       kText},
      {"application/vnd.google.protobuf;proto=other.Message;encoding=delimited", kText},
      // Weights outrank header order; equal weights keep it.
      {"text/plain;q=0.5, application/vnd.google.protobuf;"
       "proto=io.prometheus.client.MetricFamily;encoding=delimited",
       kDelimited},
      {"text/plain, application/vnd.google.protobuf;proto=io.prometheus.client.MetricFamily;"
       "encoding=delimited",
       kText},
      // A concrete type ranks before a wildcard of the same weight.
      {"*/*;escaping=dots, text/plain;escaping=values",
       "text/plain; version=0.0.4; "
       "charset=utf-8; escaping=values"},
      // Text of another version is skipped; the escaping of examined ranges still counts.
      {"text/plain;version=1.0.0;escaping=allow-utf-8",
       "text/plain; version=0.0.4; "
       "charset=utf-8; escaping=allow-utf-8"},
      {"text/plain;escaping=bogus", kText},
      // Only ranges up to the deciding one set the escaping.
      {"text/plain, application/json;escaping=dots", kText},
      {"*;escaping=dots", "text/plain; version=0.0.4; charset=utf-8; escaping=dots"},
      {"garbage;escaping=dots", kText},
      // A weight of 0 only ranks a range last; it is still examined.
      {"application/vnd.google.protobuf;proto=io.prometheus.client.MetricFamily;"
       "encoding=delimited;q=0",
       kDelimited},
      {"application/vnd.google.protobuf;proto=io.prometheus.client.MetricFamily;"
       "encoding=delimited;q=0, text/plain;q=0.1",
       kText},
      {",,;;=,/", kText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.accept);
    EXPECT_EQ(prom::ContentType(prom::NegotiateFormat(c.accept)), c.content_type);
  }
}

TEST(NegotiateTest, CodingFromAcceptEncoding) {
  using prom::Coding;
  struct Case {
    std::vector<std::string_view> lines;
    Coding coding;
  };
  const std::vector<Case> cases = {
      {{}, Coding::kIdentity},
      {{"gzip"}, Coding::kGzip},
      {{"gzip, zstd"}, Coding::kGzip},
      {{"zstd"}, Coding::kZstd},
      {{"zstd;q=1, gzip;q=0.5"}, Coding::kZstd},
      {{"*"}, Coding::kIdentity},
      {{"br"}, Coding::kIdentity},
      {{"GZIP"}, Coding::kIdentity},
      {{"gzip;q=0"}, Coding::kIdentity},
      {{"gzip;q=0.8, zstd;q=0.9"}, Coding::kZstd},
      {{"gzip;q=0.5, *;q=0.6"}, Coding::kIdentity},
      {{"identity;q=0.1, zstd;q=0.2"}, Coding::kZstd},
      {{"br", "zstd"}, Coding::kZstd},
      // Reading a line stops at the first element of another shape.
      {{"br;level=3, gzip"}, Coding::kIdentity},
      {{"br;q=2, gzip"}, Coding::kIdentity},
      {{"br;q=0.x, gzip"}, Coding::kIdentity},
      {{"gzip ; q=0.7 , zstd"}, Coding::kZstd},
      {{"deflate, gzip;q=1.0, *;q=0.5"}, Coding::kGzip},
      {{"gzip;q=0.12345678901234567890123"}, Coding::kGzip},
  };
  for (const Case& c : cases) {
    std::string name;
    for (auto line : c.lines) name.append(line).append(" | ");
    SCOPED_TRACE(name);
    EXPECT_EQ(prom::NegotiateEncoding(c.lines), c.coding);
  }
}

}  // namespace
