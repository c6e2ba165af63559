// Gathering: consistency tests, ordering, error texts, and the text body they produce.
#include "pkg/prom/registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "pkg/prom/text_encoder.h"
#include "pkg/prom/value_format.h"
#include "tests/pkg/prom/fakes.h"

namespace {

using prom::ValueType;
using prom_test::FakeCollector;
using prom_test::FakeSample;

// Test sink that appends every byte it is given to `text`; each Write returns an empty Status, so
// the encoding tests never see a write failure.
class stringWriter final : public prom::Writer {
 public:
  errors::Status Write(std::string_view data) override {
    text.append(data);
    return {};
  }
  std::string text;
};

// Builds a fresh Registry with one FakeCollector that owns the samples, so no state carries over
// between calls; the result is either the gathered Families or the error that Gather reports.
std::expected<prom::Families, errors::Error> gather(std::vector<FakeSample> samples) {
  prom::Registry registry;
  registry.Register(std::make_shared<FakeCollector>(std::move(samples)));
  return registry.Gather();
}

// Encodes the families in the order Gather returned them, so comparing this text also checks
// family order, not just content.
std::string textOf(const prom::Families& gathered) {
  stringWriter sink;
  prom::BufferedWriter out(sink, 64);  // small, so chunk boundaries fall inside lines
  for (const prom::Family& family : gathered.families) prom::EncodeText(family, out);
  // Required after the last EncodeText: the BufferedWriter can still hold up to 64 bytes, and
  // without Flush the tail of the body would be missing from sink.text.
  out.Flush();
  return sink.text;
}

// Returns the marker "<no error>" on success, so an expected error that never happens shows up as
// a readable string mismatch instead of a call to error() on a value.
std::string errorOf(std::vector<FakeSample> samples) {
  auto gathered = gather(std::move(samples));
  if (gathered) return "<no error>";
  return gathered.error().Message();
}

// Shared descriptors for the iptables families; samples refer to its members by address, so it
// must outlive every gathering, which namespace scope guarantees.
prom_test::IptablesDescs d;

// Families come out sorted by name (fwtally_ before iptables_, default before rule, bytes before
// packets). Metrics within a family are sorted by label values taken in label-name order (chain,
// policy or rule, table), not in descriptor order. For example, the two "-i lo -j ACCEPT"
// rule_bytes samples tie on chain and rule, and then "filter" < "nat" puts 800 before 2.
TEST(GatherTest, OrdersFamiliesByNameAndSamplesByLabelNameOrder) {
  // Sent in no useful order; labels in descriptor order (table, chain, ...).
  auto gathered = gather({
      {&d.duration, ValueType::kGauge, 0.25, {}},
      {&d.success, ValueType::kGauge, 1, {}},
      {&d.rule_packets, ValueType::kCounter, 3, {"filter", "INPUT", "-p tcp -j ssh-guard"}},
      {&d.rule_bytes, ValueType::kCounter, 180, {"filter", "INPUT", "-p tcp -j ssh-guard"}},
      {&d.rule_packets, ValueType::kCounter, 10, {"filter", "INPUT", "-i lo -j ACCEPT"}},
      {&d.rule_bytes, ValueType::kCounter, 800, {"filter", "INPUT", "-i lo -j ACCEPT"}},
      {&d.rule_packets, ValueType::kCounter, 1, {"nat", "INPUT", "-i lo -j ACCEPT"}},
      {&d.rule_bytes, ValueType::kCounter, 2, {"nat", "INPUT", "-i lo -j ACCEPT"}},
      {&d.default_packets, ValueType::kCounter, 120, {"filter", "INPUT", "DROP"}},
      {&d.default_bytes, ValueType::kCounter, 960, {"filter", "INPUT", "DROP"}},
      {&d.default_packets, ValueType::kCounter, 5, {"filter", "FORWARD", "ACCEPT"}},
      {&d.default_bytes, ValueType::kCounter, 1234567, {"filter", "FORWARD", "ACCEPT"}},
      {&d.default_packets, ValueType::kCounter, 0, {"filter", "ssh-guard", "-"}},
      {&d.default_bytes, ValueType::kCounter, 0, {"filter", "ssh-guard", "-"}},
  });
  // Stops before textOf can dereference a failed result; the streamed message shows why gathering
  // failed.
  ASSERT_TRUE(gathered) << gathered.error().Message();
  EXPECT_EQ(textOf(*gathered),
            R"(# HELP fwtally_scrape_duration_seconds Duration of scraping iptables.
# TYPE fwtally_scrape_duration_seconds gauge
fwtally_scrape_duration_seconds 0.25
# HELP fwtally_scrape_success Whether scraping iptables succeeded.
# TYPE fwtally_scrape_success gauge
fwtally_scrape_success 1
# HELP iptables_default_bytes_total Total bytes matching a chain's default policy.
# TYPE iptables_default_bytes_total counter
iptables_default_bytes_total{chain="FORWARD",policy="ACCEPT",table="filter"} 1.234567e+06
iptables_default_bytes_total{chain="INPUT",policy="DROP",table="filter"} 960
iptables_default_bytes_total{chain="ssh-guard",policy="-",table="filter"} 0
# HELP iptables_default_packets_total Total packets matching a chain's default policy.
# TYPE iptables_default_packets_total counter
iptables_default_packets_total{chain="FORWARD",policy="ACCEPT",table="filter"} 5
iptables_default_packets_total{chain="INPUT",policy="DROP",table="filter"} 120
iptables_default_packets_total{chain="ssh-guard",policy="-",table="filter"} 0
# HELP iptables_rule_bytes_total Total bytes matching a rule.
# TYPE iptables_rule_bytes_total counter
iptables_rule_bytes_total{chain="INPUT",rule="-i lo -j ACCEPT",table="filter"} 800
iptables_rule_bytes_total{chain="INPUT",rule="-i lo -j ACCEPT",table="nat"} 2
iptables_rule_bytes_total{chain="INPUT",rule="-p tcp -j ssh-guard",table="filter"} 180
# HELP iptables_rule_packets_total Total packets matching a rule.
# TYPE iptables_rule_packets_total counter
iptables_rule_packets_total{chain="INPUT",rule="-i lo -j ACCEPT",table="filter"} 10
iptables_rule_packets_total{chain="INPUT",rule="-i lo -j ACCEPT",table="nat"} 1
iptables_rule_packets_total{chain="INPUT",rule="-p tcp -j ssh-guard",table="filter"} 3
)");
}

// HELP escapes backslash and newline but leaves quotes alone, while label values also escape
// quotes. The constant labels zone and app are merged with the variable label m and all three are
// printed sorted by name: app, m, zone.
TEST(GatherTest, EscapesHelpAndLabelValuesAndKeepsConstantLabelsInNameOrder) {
  prom::Desc desc{"x_total", "a \\ b\nc \"q\"", {{"zone", "a\"b"}, {"app", "fw"}}, {"m"}};
  auto gathered = gather({{&desc, ValueType::kCounter, 1, {"back\\slash \"quoted\"\nline"}}});
  ASSERT_TRUE(gathered) << gathered.error().Message();
  EXPECT_EQ(textOf(*gathered),
            "# HELP x_total a \\\\ b\\nc \"q\"\n"
            "# TYPE x_total counter\n"
            "x_total{app=\"fw\",m=\"back\\\\slash \\\"quoted\\\"\\nline\",zone=\"a\\\"b\"} 1\n");
}

// Label values are compared as raw unsigned bytes, with no locale or case folding. The empty value
// comes first, 'B' (0x42) before 'a' (0x61), "a" before "ab" because a prefix sorts first, and the
// value whose first byte is 0xc3 comes after every ASCII value.
TEST(GatherTest, ComparesLabelValuesByteByByte) {
  prom::Desc desc{"x", "h", {}, {"v"}};
  auto gathered = gather({
      {&desc, ValueType::kGauge, 1, {"b"}},
      {&desc, ValueType::kGauge, 2, {"\xc3\xa9"}},
      {&desc, ValueType::kGauge, 3, {"B"}},
      {&desc, ValueType::kGauge, 4, {"ab"}},
      {&desc, ValueType::kGauge, 5, {""}},
      {&desc, ValueType::kGauge, 6, {"a"}},
  });
  ASSERT_TRUE(gathered);
  EXPECT_EQ(textOf(*gathered),
            "# HELP x h\n# TYPE x gauge\n"
            "x{v=\"\"} 5\nx{v=\"B\"} 3\nx{v=\"a\"} 6\nx{v=\"ab\"} 4\nx{v=\"b\"} 1\n"
            "x{v=\"\xc3\xa9\"} 2\n");
}

// Texts around eight bytes long that agree in their first bytes, with zero bytes in them.
TEST(GatherTest, OrdersTextsSharingLongPrefixesByteByByte) {
  using namespace std::string_literals;
  // The s suffix keeps embedded zero bytes in each string's length. So "abcdefg" and "abcdefg\0"
  // are different values, and the shorter one must sort first even though the extra byte is zero.
  const std::vector<std::string> texts = {
      "abcdefgh"s,  "abcdefg"s,      "abcdefgh\0"s, "abcdefghi"s, "abcdefgg~"s,
      "abcdefg\0"s, "abcdefg\0\0"s,  "\0"s,         ""s,          "abcdefghh"s,
      "abcdefgi"s,  "-m comment x"s, "-m comment"s, "-m commen"s, "-m comment\xc3\xa9"s};
  prom::Desc desc{"x", "h", {}, {"v"}};
  std::vector<FakeSample> samples;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    samples.push_back({&desc, ValueType::kGauge, static_cast<double>(i), {texts[i]}});
  }
  auto gathered = gather(std::move(samples));
  ASSERT_TRUE(gathered) << gathered.error().Message();
  // The expected order comes from std::sort on std::string, whose char_traits compare bytes as
  // unsigned char, which is the byte-by-byte order the registry must match.
  std::vector<std::string> sorted = texts;
  std::sort(sorted.begin(), sorted.end());
  std::vector<std::string> got;
  // Every sample shares one descriptor, so exactly one family is expected; at() throws instead of
  // reading past an empty vector.
  const prom::Family& family = gathered->families.at(0);
  for (const prom::Metric& metric : family.metrics) {
    // Index 0 is the only variable label, "v".
    got.emplace_back(family.LabelValues(metric)[0]);
  }
  EXPECT_EQ(got, sorted);
}

// The special byte at every place around the eight-byte words the encoder checks at once.
TEST(GatherTest, EscapesLabelValuesWhereverTheSpecialByteFalls) {
  // Each of the three bytes that need escaping is placed at every position of values from 1 to 18
  // bytes, which reaches into a third eight-byte word. For example, length 3 with the quote at 1
  // gives a"a, which must be written as a\"a.
  prom::Desc desc{"x", "h", {}, {"v"}};
  for (const char special : {'\\', '\n', '"'}) {
    for (std::size_t length = 1; length <= 18; ++length) {
      for (std::size_t at = 0; at < length; ++at) {
        std::string value(length, 'a');
        value[at] = special;
        // The byte is printed as an int so a failing case is named without a raw newline or quote
        // in the trace.
        SCOPED_TRACE(testing::Message()
                     << "byte " << int(special) << " at " << at << " of " << length);
        auto gathered = gather({{&desc, ValueType::kGauge, 1, {value}}});
        ASSERT_TRUE(gathered);
        // Newline becomes backslash-n; backslash and quote each get a backslash in front of them.
        // The 'a' bytes on either side pass through unchanged.
        const std::string escaped = std::string(at, 'a') +
                                    (special == '\n' ? "\\n" : std::string{'\\', special}) +
                                    std::string(length - at - 1, 'a');
        EXPECT_EQ(textOf(*gathered), "# HELP x h\n# TYPE x gauge\nx{v=\"" + escaped + "\"} 1\n");
      }
    }
  }
}

// With no samples, Gather still succeeds and yields no families at all, not an empty family.
TEST(GatherTest, EmptyGatheringHasNoFamilies) {
  auto gathered = gather({});
  ASSERT_TRUE(gathered);
  EXPECT_TRUE(gathered->families.empty());
}

// One sample carrying error text fails the whole gathering even though the other sample is good.
// The message is "error collecting metric", then the descriptor's DescString, then the sample's
// own text.
TEST(GatherTest, ErrorSampleCarriesTheDescriptorText) {
  EXPECT_EQ(errorOf({{&d.duration, ValueType::kGauge, 0.1, {}},
                     {&d.success,
                      ValueType::kGauge,
                      0,
                      {},
                      "failed to start iptables-save: "
                      "exec: not found"}}),
            "error collecting metric Desc{fqName: \"fwtally_scrape_success\", help: \"Whether "
            "scraping iptables succeeded.\", constLabels: {}, variableLabels: {}}: failed to "
            "start iptables-save: exec: not found");
}

// DescString quotes and escapes fqName, help and constant label values. It keeps constant labels
// in the order they were given (zone before app), unlike the sorted encoded line above, and lists
// variable label names unquoted.
TEST(GatherTest, DescriptorTextListsLabels) {
  prom::Desc desc{"a\"b", "line\nend", {{"zone", "x\"y"}, {"app", "fw"}}, {"table", "chain"}};
  EXPECT_EQ(prom::DescString(desc),
            "Desc{fqName: \"a\\\"b\", help: \"line\\nend\", constLabels: "
            "{zone=\"x\\\"y\",app=\"fw\"}, variableLabels: {table,chain}}");
}

// Each repeated sample gives its own error, listed in arrival order (packets before bytes), under
// an "N error(s) occurred:" heading. The metric is shown with its labels sorted by name and its
// value in the short form, so 1e7 prints as 1e+07.
TEST(GatherTest, RepeatedRuleGivesOneDuplicateErrorPerFamilyInArrivalOrder) {
  EXPECT_EQ(
      errorOf({
          {&d.duration, ValueType::kGauge, 0.1, {}},
          {&d.success, ValueType::kGauge, 1, {}},
          {&d.rule_packets, ValueType::kCounter, 3, {"filter", "INPUT", "-j DROP"}},
          {&d.rule_bytes, ValueType::kCounter, 180, {"filter", "INPUT", "-j DROP"}},
          {&d.rule_packets, ValueType::kCounter, 4, {"filter", "INPUT", "-j DROP"}},
          {&d.rule_bytes, ValueType::kCounter, 1e7, {"filter", "INPUT", "-j DROP"}},
      }),
      "2 error(s) occurred:\n"
      "* collected metric \"iptables_rule_packets_total\" { label:{name:\"chain\" "
      "value:\"INPUT\"} label:{name:\"rule\" value:\"-j DROP\"} label:{name:\"table\" "
      "value:\"filter\"} counter:{value:4}} was collected before with the same name and label "
      "values\n"
      "* collected metric \"iptables_rule_bytes_total\" { label:{name:\"chain\" "
      "value:\"INPUT\"} label:{name:\"rule\" value:\"-j DROP\"} label:{name:\"table\" "
      "value:\"filter\"} counter:{value:1e+07}} was collected before with the same name and "
      "label values");
}

// The first copy is kept, and the second and third each count as a duplicate of it, giving 2; the
// 20 compared characters are exactly "2 error(s) occurred:".
TEST(GatherTest, ThirdCopyIsADuplicateToo) {
  prom::Desc desc{"x", "h", {}, {"v"}};
  EXPECT_EQ(errorOf({{&desc, ValueType::kGauge, 1, {"a"}},
                     {&desc, ValueType::kGauge, 2, {"a"}},
                     {&desc, ValueType::kGauge, 3, {"a"}}})
                .substr(0, 20),
            "2 error(s) occurred:");
}

// Two descriptors with the same name and help feed one family x. The value "v" under label a and
// under label b are different name/value pairs, so no duplicate is reported and all three metrics
// are kept.
TEST(GatherTest, SameValuesUnderOtherLabelNamesAreNoDuplicate) {
  prom::Desc first{"x", "h", {}, {"a"}};
  prom::Desc second{"x", "h", {}, {"b"}};
  auto gathered = gather({{&first, ValueType::kGauge, 1, {"v"}},
                          {&second, ValueType::kGauge, 2, {"v"}},
                          {&first, ValueType::kGauge, 3, {"w"}}});
  ASSERT_TRUE(gathered) << gathered.error().Message();
  EXPECT_EQ(gathered->families.at(0).metrics.size(), 3u);
}

// Help and type mismatches print the metric in a short unquoted form; label name and UTF-8
// problems print a quoted name with braces; a label count mismatch uses the DescString form. Bytes
// that are not valid UTF-8 are shown as \x escapes.
TEST(GatherTest, ConsistencyErrors) {
  prom::Desc base{"x_total", "Help.", {}, {"a"}};
  prom::Desc other_help{"x_total", "Other.", {}, {"a"}};
  // Constant label a plus variable label a gives the metric two labels with the same name.
  prom::Desc repeated{"x_total", "Help.", {{"a", "c"}}, {"a"}};
  prom::Desc invalid{"x_total", "Help.", {}, {"0bad"}};
  // A name starting with two underscores is rejected with the same message as a malformed one.
  prom::Desc reserved{"x_total", "Help.", {}, {"__name"}};
  struct Case {
    const char* name;
    FakeSample second;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"help differs",
       {&other_help, ValueType::kCounter, 2, {"v"}},
       "collected metric x_total label:{name:\"a\" value:\"v\"} counter:{value:2} has help "
       "\"Other.\" but should have \"Help.\""},
      {"type differs",
       {&base, ValueType::kGauge, 2, {"v"}},
       "collected metric x_total label:{name:\"a\" value:\"v\"} gauge:{value:2} should be a "
       "Counter"},
      {"repeated label name",
       {&repeated, ValueType::kCounter, 2, {"v"}},
       "collected metric \"x_total\" { label:{name:\"a\" value:\"c\"} label:{name:\"a\" "
       "value:\"v\"} counter:{value:2}} has two or more labels with the same name: a"},
      {"invalid label name",
       {&invalid, ValueType::kCounter, 2, {"v"}},
       "collected metric \"x_total\" { label:{name:\"0bad\" value:\"v\"} counter:{value:2}} has "
       "a label with an invalid name: 0bad"},
      {"reserved label name",
       {&reserved, ValueType::kCounter, 2, {"v"}},
       "collected metric \"x_total\" { label:{name:\"__name\" value:\"v\"} counter:{value:2}} "
       "has a label with an invalid name: __name"},
      {"label value not UTF-8",
       {&base, ValueType::kCounter, 2, {"bad\xff"}},
       "collected metric \"x_total\" { label:{name:\"a\" value:\"bad\\xff\"} counter:{value:2}} "
       "has a label named \"a\" whose value is not utf8: \"bad\\xff\""},
      {"surrogate in label value",
       {&base, ValueType::kCounter, 2, {"\xed\xa0\x80"}},
       "collected metric \"x_total\" { label:{name:\"a\" value:\"\\xed\\xa0\\x80\"} "
       "counter:{value:2}} has a label named \"a\" whose value is not utf8: "
       "\"\\xed\\xa0\\x80\""},
      {"label count differs from the descriptor",
       {&base, ValueType::kCounter, 2, {"v", "w"}},
       "error collecting metric Desc{fqName: \"x_total\", help: \"Help.\", constLabels: {}, "
       "variableLabels: {a}}: inconsistent label cardinality: expected 1 label values but got 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first sample makes the family; the second breaks a rule against it.
    EXPECT_EQ(errorOf({{&base, ValueType::kCounter, 1, {"first"}}, c.second}), c.error);
  }
}

// Errors of different kinds (duplicate, error sample, bad UTF-8) keep arrival order rather than
// being grouped by kind. If any find returned npos, one of the checks would fail: npos is the
// largest value, so a missing duplicate or boom breaks an EXPECT_LT, and a missing utf8 breaks the
// EXPECT_NE.
TEST(GatherTest, ErrorsKeepTheirArrivalOrderAcrossKinds) {
  prom::Desc desc{"x", "h", {}, {"v"}};
  prom::Desc failing{"y", "h", {}, {}};
  const std::string error = errorOf({{&desc, ValueType::kGauge, 1, {"a"}},
                                     {&desc, ValueType::kGauge, 2, {"a"}},
                                     {&failing, ValueType::kGauge, 0, {}, "boom"},
                                     {&desc, ValueType::kGauge, 3, {"\xc0"}}});
  const auto duplicate = error.find("was collected before");
  const auto boom = error.find(": boom");
  const auto utf8 = error.find("not utf8");
  ASSERT_EQ(error.substr(0, 20), "3 error(s) occurred:");
  EXPECT_LT(duplicate, boom);
  EXPECT_LT(boom, utf8);
  EXPECT_NE(utf8, std::string::npos);
}

TEST(ValueFormatTest, WritesShortestRoundTripDecimal) {
  struct Case {
    double value;
    const char* text;
  };
  const std::vector<Case> cases = {
      {0, "0"},
      {1, "1"},
      {-1, "-1"},
      {-0.0, "-0"},
      {123456, "123456"},
      {999999, "999999"},
      {1000000, "1e+06"},
      {1234567, "1.234567e+06"},
      {-1234567, "-1.234567e+06"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {0.1, "0.1"},
      {0.25, "0.25"},
      {123456.5, "123456.5"},
      {1e21, "1e+21"},
      {1e100, "1e+100"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {-std::numeric_limits<double>::min(), "-2.2250738585072014e-308"},
      {9007199254740993.0, "9.007199254740992e+15"},  // 2^53 + 1 rounds to 2^53
      {18446744073709551615.0, "1.8446744073709552e+19"},
      {std::nan(""), "NaN"},
      {std::numeric_limits<double>::infinity(), "+Inf"},
      {-std::numeric_limits<double>::infinity(), "-Inf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // FormatValue returns the number of characters written, which is used as the string length, so
    // no terminator is needed; kMaxValueLength must fit the longest case, such as the max double.
    char buffer[prom::kMaxValueLength];
    EXPECT_EQ(std::string(buffer, prom::FormatValue(buffer, c.value)), c.text);
  }
}

}  // namespace
