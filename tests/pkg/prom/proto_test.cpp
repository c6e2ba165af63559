// The protocol-buffer formats, read back with the generated classes.
#include "pkg/prom/proto_encoder.h"

#include <gtest/gtest.h>

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/text_format.h>

#include "io/prometheus/client/metrics.pb.h"
#include "pkg/prom/registry.h"
#include "pkg/prom/text_encoder.h"
#include "pkg/prom/value_format.h"
#include "tests/pkg/prom/fakes.h"

namespace {

using prom::ValueType;
namespace client = io::prometheus::client;

// Descriptors that every sample in gathered() points at; they live at namespace scope so those
// pointers stay valid after gathered() returns.
prom_test::IptablesDescs d;

// Collects every write into one string and never reports an error, so encodeAll returns exactly
// the bytes an encoder produced.
class stringWriter final : public prom::Writer {
 public:
  errors::Status Write(std::string_view data) override {
    text.append(data);
    return {};
  }
  std::string text;
};

// Builds six families from seven samples: two gauges, counters with labels, a label holding
// escaped quotes and non-ASCII UTF-8 bytes, and the largest uint64 as a double, which rounds to
// 2^64.
prom::Families gathered() {
  std::vector<prom_test::FakeSample> samples = {
      {&d.duration, ValueType::kGauge, 0.0042, {}},
      {&d.success, ValueType::kGauge, 1, {}},
      {&d.default_packets, ValueType::kCounter, 120, {"filter", "INPUT", "DROP"}},
      {&d.default_bytes, ValueType::kCounter, 1234567, {"filter", "INPUT", "DROP"}},
      {&d.rule_packets,
       ValueType::kCounter,
       3,
       {"filter", "INPUT", "-m comment --comment \"\xc3\xa9\""}},
      {&d.rule_bytes, ValueType::kCounter, 18446744073709551615.0, {"filter", "INPUT", "-j X"}},
  };
  // A long rule text makes lengths that need several varint bytes.
  const std::string long_rule = "-m comment --comment " + std::string(300, 'x');
  // A second sample in the rule_bytes family, so one family carries two metrics and a label longer
  // than the writer's buffer.
  samples.push_back({&d.rule_bytes, ValueType::kCounter, 0, {"nat", "PREROUTING", long_rule}});
  prom::Registry registry;
  registry.Register(std::make_shared<prom_test::FakeCollector>(samples));
  auto result = registry.Gather();
  // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions that
  // return void.
  EXPECT_TRUE(result);
  return std::move(*result);
}

template <typename Encode>
std::string encodeAll(const prom::Families& families, Encode encode) {
  stringWriter sink;
  // The buffer of 100 is smaller than the 300-byte rule text, so encoders must handle writes that
  // do not fit in one buffer.
  prom::BufferedWriter out(sink, 100);
  for (const prom::Family& family : families.families) encode(family, out);
  // Without this Flush, bytes still held in the buffer would be missing from sink.text.
  out.Flush();
  return sink.text;
}

// Reads length-delimited messages: each is a varint32 byte count followed by that many bytes.
// ReadVarint32 fails at end of input, which ends the loop.
std::vector<client::MetricFamily> decodeDelimited(const std::string& body) {
  std::vector<client::MetricFamily> families;
  google::protobuf::io::CodedInputStream in(reinterpret_cast<const std::uint8_t*>(body.data()),
                                            static_cast<int>(body.size()));
  std::uint32_t size = 0;
  while (in.ReadVarint32(&size)) {
    // PushLimit stops the parse at this message's end; ConsumedEntireMessage then shows the
    // message filled exactly its stated length.
    auto limit = in.PushLimit(static_cast<int>(size));
    client::MetricFamily& family = families.emplace_back();
    EXPECT_TRUE(family.ParseFromCodedStream(&in));
    EXPECT_TRUE(in.ConsumedEntireMessage());
    in.PopLimit(limit);
  }
  // Catches a truncated length prefix or leftover bytes, which would stop the loop before the end
  // of the body.
  EXPECT_EQ(in.CurrentPosition(), static_cast<int>(body.size()));
  return families;
}

// Escapes only quotes and backslashes; the sample labels contain quotes but no newlines.
std::string escape(const std::string& value) {
  std::string out;
  for (char c : value) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// The text format, written from the decoded messages.
std::string textOf(const std::vector<client::MetricFamily>& families) {
  std::string text;
  for (const client::MetricFamily& family : families) {
    // Only counter and gauge occur in gathered(), so any other type is printed as a gauge.
    text += "# HELP " + family.name() + " " + family.help() + "\n# TYPE " + family.name() +
            (family.type() == client::COUNTER ? " counter\n" : " gauge\n");
    for (const client::Metric& metric : family.metric()) {
      text += family.name();
      for (int i = 0; i < metric.label_size(); ++i) {
        text += (i == 0 ? "{" : ",") + metric.label(i).name() + "=\"" +
                escape(metric.label(i).value()) + "\"";
      }
      if (metric.label_size() > 0) text += "}";
      // FormatValue writes into this buffer and returns the number of characters it wrote.
      char value[prom::kMaxValueLength];
      const double v = metric.has_counter() ? metric.counter().value() : metric.gauge().value();
      text += " " + std::string(value, prom::FormatValue(value, v)) + "\n";
    }
  }
  return text;
}

TEST(ProtoTest, DelimitedDecodesToTheTextBody) {
  const prom::Families families = gathered();
  const auto decoded = decodeDelimited(encodeAll(families, prom::EncodeProtoDelimited));
  // Six families because the two rule_bytes samples share one family; index 0 is the duration
  // gauge and index 2 a counter.
  ASSERT_EQ(decoded.size(), 6u);
  EXPECT_EQ(decoded[0].type(), client::GAUGE);
  EXPECT_TRUE(decoded[0].metric(0).has_gauge());
  EXPECT_TRUE(decoded[2].metric(0).has_counter());
  // A round trip: text rebuilt from the decoded messages must equal the text encoder's output byte
  // for byte.
  EXPECT_EQ(textOf(decoded), encodeAll(families, prom::EncodeText));
}

TEST(ProtoTest, TextFormatsMatchTheLibraryPrinter) {
  const prom::Families families = gathered();
  const auto decoded = decodeDelimited(encodeAll(families, prom::EncodeProtoDelimited));
  for (bool compact : {false, true}) {
    SCOPED_TRACE(compact ? "compact" : "multi-line");
    google::protobuf::TextFormat::Printer printer;
    printer.SetSingleLineMode(compact);
    // UTF-8 escaping prints valid multibyte characters as they are, so non-ASCII label bytes
    // appear unescaped.
    printer.SetUseUtf8StringEscaping(true);
    std::string expected;
    for (const client::MetricFamily& family : decoded) {
      std::string text;
      printer.PrintToString(family, &text);
      // In single-line mode the printer ends its output with a space, which this removes before
      // the newline that ends each family.
      if (compact) text.pop_back();
      expected += text + "\n";
    }
    EXPECT_EQ(encodeAll(families,
                        [&](const prom::Family& family, prom::BufferedWriter& out) {
                          prom::EncodeProtoText(family, compact, out);
                        }),
              expected);
  }
}

}  // namespace
