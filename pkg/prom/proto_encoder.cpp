/*
 * Writes one metric family in the Prometheus protocol-buffer formats. The length-delimited form is
 * encoded by hand: a first pass adds up every field size, because the message length must come
 * before the message, and a second pass writes the bytes straight into space reserved from the
 * BufferedWriter. Both passes must agree byte for byte, or the length prefix will not match the
 * body. The text forms use the protobuf library's TextFormat printer on a small header message and
 * then on one reused Metric message per sample, so the whole family is never built as a single
 * message.
 */
#include "pkg/prom/proto_encoder.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#include <google/protobuf/text_format.h>

#include "io/prometheus/client/metrics.pb.h"
#include "pkg/prom/prefetch.h"

namespace prom {
namespace {

namespace client = io::prometheus::client;

// Wire tags: (field number << 3) | wire type, 2 for length-delimited, 0 varint, 1 fixed64.
constexpr char kFamilyName = 0x0A, kFamilyHelp = 0x12, kFamilyType = 0x18, kFamilyMetric = 0x22;
constexpr char kMetricLabel = 0x0A, kMetricGauge = 0x12, kMetricCounter = 0x1A;
constexpr char kPairName = 0x0A, kPairValue = 0x12;
constexpr char kValue = 0x09;
// The gauge or counter submessage: tag, length 9, value tag, eight bytes.
constexpr std::size_t kValueFieldSize = 1 + 1 + 1 + 8;
// A 64-bit value has at most ten 7-bit groups, so each length that is not yet known is reserved at
// this bound.
constexpr std::size_t kMaxVarint = 10;

// Counts the 7-bit groups; for example 300 is at least 0x80 once, so it takes two bytes.
std::size_t varintSize(std::uint64_t value) {
  std::size_t size = 1;
  while (value >= 0x80) value >>= 7, ++size;
  return size;
}

// Writes the low seven bits first and sets the high bit on every byte but the last. For example,
// 300 becomes 0xAC 0x02. The caller must have reserved up to kMaxVarint bytes.
char* putVarint(char* out, std::uint64_t value) {
  while (value >= 0x80) {
    *out++ = static_cast<char>((value & 0x7F) | 0x80);
    value >>= 7;
  }
  *out++ = static_cast<char>(value);
  return out;
}

char* putBytes(char* out, char tag, std::string_view bytes) {
  *out++ = tag;
  out = putVarint(out, bytes.size());
  std::memcpy(out, bytes.data(), bytes.size());
  return out + bytes.size();
}

// Tag byte, length varint, then the payload. This assumes each field number is small enough for
// its tag to fit in one byte, as all the tags above do.
std::size_t bytesFieldSize(std::size_t size) {
  return 1 + varintSize(size) + size;
}

std::size_t pairSize(std::string_view name, std::string_view value) {
  return bytesFieldSize(name.size()) + bytesFieldSize(value.size());
}

// Gives the body length of one Metric message, without its own tag and length. Each label pair is
// nested as a length-delimited field.
std::size_t metricSize(const Family& family, const Metric& metric) {
  const auto names = family.LabelNames(metric);
  const auto values = family.LabelValues(metric);
  std::size_t size = kValueFieldSize;
  for (std::size_t i = 0; i < names.size(); ++i) {
    size += bytesFieldSize(pairSize(names[i], values[i]));
  }
  return size;
}

void fillMetric(const Family& family, const Metric& metric, client::Metric& message) {
  // The caller reuses one message for every sample, so without this the labels of earlier samples
  // would pile up.
  message.Clear();
  const auto names = family.LabelNames(metric);
  const auto values = family.LabelValues(metric);
  for (std::size_t i = 0; i < names.size(); ++i) {
    client::LabelPair* pair = message.add_label();
    pair->set_name(names[i]);
    pair->set_value(std::string(values[i]));
  }
  if (family.type == ValueType::kCounter) {
    message.mutable_counter()->set_value(metric.value);
  } else {
    message.mutable_gauge()->set_value(metric.value);
  }
}

}  // namespace

void EncodeProtoDelimited(const Family& family, BufferedWriter& out) {
  // The +2 is the type tag plus its enum value, which is written as a single varint byte because
  // it is below 128.
  std::size_t size = bytesFieldSize(family.name.size()) + bytesFieldSize(family.help.size()) + 2;
  for (std::size_t index = 0; index < family.metrics.size(); ++index) {
    PrefetchLabels(family, index);
    size += bytesFieldSize(metricSize(family, family.metrics[index]));
  }

  char* at = out.Reserve(2 * kMaxVarint + 8 + family.name.size() + family.help.size());
  at = putVarint(at, size);
  at = putBytes(at, kFamilyName, family.name);
  at = putBytes(at, kFamilyHelp, family.help);
  *at++ = kFamilyType;
  *at++ = family.type == ValueType::kCounter ? client::COUNTER : client::GAUGE;
  out.Commit(at);

  for (std::size_t index = 0; index < family.metrics.size(); ++index) {
    PrefetchLabels(family, index);
    const Metric& metric = family.metrics[index];
    // This is recomputed rather than kept from the first pass; it gives the same number because
    // the inputs are the same.
    const std::size_t metric_size = metricSize(family, metric);
    at = out.Reserve(1 + kMaxVarint + metric_size);
    *at++ = kFamilyMetric;
    at = putVarint(at, metric_size);
    const auto names = family.LabelNames(metric);
    const auto values = family.LabelValues(metric);
    for (std::size_t i = 0; i < names.size(); ++i) {
      *at++ = kMetricLabel;
      at = putVarint(at, pairSize(names[i], values[i]));
      at = putBytes(at, kPairName, names[i]);
      at = putBytes(at, kPairValue, values[i]);
    }
    *at++ = family.type == ValueType::kCounter ? kMetricCounter : kMetricGauge;
    *at++ = 9;
    *at++ = kValue;
    // Doubles go on the wire as little-endian IEEE 754, which is this machine's layout.
    static_assert(std::endian::native == std::endian::little);
    std::memcpy(at, &metric.value, 8);
    at += 8;
    out.Commit(at);
  }
}

void EncodeProtoText(const Family& family, bool compact, BufferedWriter& out) {
  google::protobuf::TextFormat::Printer printer;
  printer.SetSingleLineMode(compact);
  printer.SetUseUtf8StringEscaping(true);

  // The family is printed a sample at a time, so a large family never exists as one message.
  client::MetricFamily header;
  header.set_name(family.name);
  header.set_help(family.help);
  header.set_type(family.type == ValueType::kCounter ? client::COUNTER : client::GAUGE);
  std::string text;
  // Prints only the name, help and type. The samples follow one by one, each in the same reused
  // message and string.
  printer.PrintToString(header, &text);
  if (compact) {
    // Single-line mode ends every field with a blank; the family's line must not.
    text.pop_back();
  }
  out.Append(text);

  // In multi-line mode, level 1 indents each sample's fields under their "metric {" line.
  printer.SetInitialIndentLevel(compact ? 0 : 1);
  client::Metric message;
  for (const Metric& metric : family.metrics) {
    fillMetric(family, metric, message);
    printer.PrintToString(message, &text);
    // In compact mode a sample comes out as " metric { label {...} gauge {...} }", and the
    // printer's trailing blank sits before the closing brace.
    out.Append(compact ? " metric { " : "metric {\n");
    out.Append(text);
    out.Append("}");
    if (!compact) out.Append("\n");
  }
  // The line feed closes the family; in multi-line mode it follows the last "}\n" and so leaves a
  // blank line.
  out.Append("\n");
}

}  // namespace prom
