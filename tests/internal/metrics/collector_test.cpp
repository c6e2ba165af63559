/*
 * Tests the iptables collector against a fake iptables-save that CollectorTest places first on
 * PATH, printing a canned dump and exiting with a chosen status. Collect feeds a RecordingSink,
 * whose Render turns the samples into text with gauges first and counters sorted, so each reading
 * compares as one string. The cases cover counter conversion, merging of equal or equally mended
 * rule texts, failures reported as one error on the success gauge, a missing tool, the descriptor
 * set and the UTF-8 mending helpers.
 */
#include "internal/metrics/collector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "internal/metrics/utf8.h"
#include "pkg/utils/quote.h"
#include "tests/support/fake_tool.h"
#include "tests/support/temp_dir.h"

namespace {

// Keeps label values as the views it was handed, so a text that was not kept alive through
// Retain shows up as garbage (or as an error under a sanitizer) when rendered afterwards.
class RecordingSink : public prom::Sink {
 public:
  struct Sample {
    const prom::Desc* desc;
    prom::ValueType type;
    double value;
    std::vector<std::string_view> labels;
  };

  // Holding these pointers keeps the collector's label texts alive for as long as the sink exists,
  // which Render relies on.
  void Retain(std::shared_ptr<const void> storage) override {
    retained.push_back(std::move(storage));
  }
  void Add(const prom::Desc& desc, prom::ValueType type, double value,
           std::span<const std::string_view> label_values) override {
    samples.push_back({&desc, type, value, {label_values.begin(), label_values.end()}});
  }
  void AddError(const prom::Desc& desc, errors::Error error) override {
    errors.emplace_back(&desc, std::move(error));
  }

  // One line per sample: name, type, labels name=value in the descriptor's order, value. The
  // two scrape gauges come first as handed over; the counter lines are sorted, since chains
  // come in no particular order. The duration's value is left out.
  std::string Render() const {
    std::vector<std::string> head, lines;
    for (const Sample& sample : samples) {
      std::string labels;
      for (std::size_t i = 0; i < sample.labels.size(); ++i) {
        // Label names come from the descriptor by position; at() throws if a sample carries more
        // values than the descriptor has names.
        labels += fmt::format("{}{}={}", i ? " " : "", sample.desc->variable_labels.at(i),
                              sample.labels[i]);
      }
      bool gauge = sample.type == prom::ValueType::kGauge;
      // The duration differs on each run, so its value is masked to keep the text comparable.
      std::string value = sample.desc->fq_name == "fwtally_scrape_duration_seconds"
                              ? "<seconds>"
                              : fmt::format("{}", sample.value);
      // The doubled braces print literal braces around the labels, giving e.g. {table=filter
      // chain=INPUT policy=DROP}, or {} for the gauges.
      std::string line = fmt::format("{} {} {{{}}} {}\n", sample.desc->fq_name,
                                     gauge ? "gauge" : "counter", labels, value);
      (gauge ? head : lines).push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const auto& line : head) out += line;
    for (const auto& line : lines) out += line;
    return out;
  }

  std::vector<std::shared_ptr<const void>> retained;
  std::vector<Sample> samples;
  std::vector<std::pair<const prom::Desc*, errors::Error>> errors;
};

// The prefix of every successful rendering: duration first, then success 1, neither with labels.
const char* const kGauges =
    "fwtally_scrape_duration_seconds gauge {} <seconds>\n"
    "fwtally_scrape_success gauge {} 1\n";

// Puts a fake iptables-save first on PATH for the life of the test.
class CollectorTest : public ::testing::Test {
 protected:
  // A fake iptables-save that prints `dump` and exits with `status`.
  void fakeTool(const std::string& dump, int status = 0) {
    const auto file = dir_.WriteFile("dump", dump);
    // The path is shell-quoted because it is spliced into the script text; the script prints the
    // dump and then exits with the given status, so output and failure can come together.
    testsupport::WriteFakeTool(dir_.path(), fmt::format("/bin/cat {}\nexit {}\n",
                                                        utils::ShellQuote(file.string()), status));
  }

  std::string collect() {
    collector_->Collect(sink_);
    return sink_.Render();
  }

  testsupport::TempDir dir_;
  // Declared after dir_ because its initializer reads dir_.path(), and members are built in
  // declaration order.
  testsupport::PathFirst path_{dir_.path()};
  // Samples point to the collector's descriptors, which live as long as it does.
  std::shared_ptr<metrics::IptablesCollector> collector_ = metrics::NewIptablesCollector();
  RecordingSink sink_;
};

TEST_F(CollectorTest, SamplesOfAReading) {
  fakeTool(
      "*filter\n"
      ":INPUT DROP [120:960]\n"
      ":FORWARD DROP [0:0]\n"
      ":ssh-guard - [0:0]\n"
      "[10:800] -A INPUT -i lo -j ACCEPT\n"
      "[0:0] -A INPUT ! -s 10.0.0.0/8 -j DROP\n"
      "[9007199254740993:18446744073709551615] -A ssh-guard -j ACCEPT\n"
      "COMMIT\n"
      "*nat\n"
      ":OUTPUT ACCEPT [1:2]\n"
      "COMMIT\n");
  // The huge counts show the conversion to double: 9007199254740993 is 2^53 + 1 and rounds to
  // 2^53, and 2^64 - 1 rounds to 1.8446744073709552e+19. Chains with policy "-" and the nat chain
  // without rules still give default samples.
  EXPECT_EQ(
      collect(),
      std::string(kGauges) +
          "iptables_default_bytes_total counter {table=filter chain=FORWARD policy=DROP} 0\n"
          "iptables_default_bytes_total counter {table=filter chain=INPUT policy=DROP} 960\n"
          "iptables_default_bytes_total counter {table=filter chain=ssh-guard policy=-} 0\n"
          "iptables_default_bytes_total counter {table=nat chain=OUTPUT policy=ACCEPT} 2\n"
          "iptables_default_packets_total counter {table=filter chain=FORWARD policy=DROP} 0\n"
          "iptables_default_packets_total counter {table=filter chain=INPUT policy=DROP} 120\n"
          "iptables_default_packets_total counter {table=filter chain=ssh-guard policy=-} 0\n"
          "iptables_default_packets_total counter {table=nat chain=OUTPUT policy=ACCEPT} 1\n"
          "iptables_rule_bytes_total counter {table=filter chain=INPUT rule=! -s 10.0.0.0/8 -j "
          "DROP} 0\n"
          "iptables_rule_bytes_total counter {table=filter chain=INPUT rule=-i lo -j ACCEPT} 800\n"
          "iptables_rule_bytes_total counter {table=filter chain=ssh-guard rule=-j ACCEPT} "
          "1.8446744073709552e+19\n"
          "iptables_rule_packets_total counter {table=filter chain=INPUT rule=! -s 10.0.0.0/8 -j "
          "DROP} 0\n"
          "iptables_rule_packets_total counter {table=filter chain=INPUT rule=-i lo -j ACCEPT} 10\n"
          "iptables_rule_packets_total counter {table=filter chain=ssh-guard rule=-j ACCEPT} "
          "9007199254740992\n");
  EXPECT_TRUE(sink_.errors.empty());
  // Samples hold views into collector-owned text, so at least one storage must have been handed to
  // Retain.
  EXPECT_FALSE(sink_.retained.empty());
  EXPECT_GE(sink_.samples.at(0).value, 0.0);
  EXPECT_LT(sink_.samples.at(0).value, 60.0);
}

TEST_F(CollectorTest, RulesWithEqualTextsAreSummedInFirstOrder) {
  fakeTool(
      "*filter\n:INPUT ACCEPT [0:0]\n"
      "[1:10] -A INPUT -j DROP\n"
      "[5:50] -A INPUT -m comment --comment \"a  b\" -j ACCEPT\n"
      "[2:20] -A INPUT -j DROP\n"
      "[3:30] -A INPUT   -j   DROP [4:40]\n"
      "[7:70] -A INPUT -m comment --comment \"a b\" -j ACCEPT\n"
      "COMMIT\n");
  // Rule texts are normalised before merging: runs of spaces collapse, inside the quoted comment
  // too, so the two comment rules merge into 5 + 7 = 12. The DROP total 7 is 1 + 2 + 4, so for the
  // line with counters at both ends the trailing [4:40] is the one counted.
  collect();
  std::vector<std::string> rules;
  for (const auto& sample : sink_.samples) {
    if (sample.desc->fq_name == "iptables_rule_packets_total") {
      // Samples are read in the order the sink got them, so this checks that merged rules keep the
      // order of first appearance; labels[2] is the rule text.
      rules.push_back(fmt::format("{} {}", sample.labels[2], sample.value));
    }
  }
  EXPECT_EQ(rules,
            (std::vector<std::string>{"-j DROP 7", "-m comment --comment \"a b\" -j ACCEPT 12"}));
}

TEST_F(CollectorTest, RulesBeyondTheScanLimitAreSummedToo) {
  std::string dump = "*filter\n:INPUT ACCEPT [0:0]\n";
  // Forty distinct rules, each appearing twice, 80 rule lines in all: every text must sum to 2 and
  // give exactly one sample.
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 40; ++i) dump += fmt::format("[1:1] -A INPUT -s 10.0.0.{} -j DROP\n", i);
  }
  fakeTool(dump + "COMMIT\n");
  collect();
  std::size_t rule_samples = 0;
  for (const auto& sample : sink_.samples) {
    if (sample.desc->fq_name != "iptables_rule_packets_total") continue;
    ++rule_samples;
    EXPECT_EQ(sample.value, 2);
  }
  EXPECT_EQ(rule_samples, 40u);
}

TEST_F(CollectorTest, InvalidUtf8IsMendedAndMergedWhereItCollides) {
  fakeTool(
      "*f\xff\n"
      ":C\xfe\xfe DROP [1:1]\n"
      ":C\xc0 ACCEPT [2:2]\n"
      ":D\xfe - [3:3]\n"
      ":D\xff - [4:4]\n"
      "[1:1] -A D\xfe -m comment --comment x\xff\n"
      "[2:2] -A D\xff -m comment --comment x\xe2\x82\n"
      "COMMIT\n");
  EXPECT_EQ(
      collect(),
      std::string(kGauges) +
          "iptables_default_bytes_total counter {table=f\uFFFD chain=C\uFFFD policy=ACCEPT} 2\n"
          "iptables_default_bytes_total counter {table=f\uFFFD chain=C\uFFFD policy=DROP} 1\n"
          "iptables_default_bytes_total counter {table=f\uFFFD chain=D\uFFFD policy=-} 7\n"
          "iptables_default_packets_total counter {table=f\uFFFD chain=C\uFFFD policy=ACCEPT} 2\n"
          "iptables_default_packets_total counter {table=f\uFFFD chain=C\uFFFD policy=DROP} 1\n"
          "iptables_default_packets_total counter {table=f\uFFFD chain=D\uFFFD policy=-} 7\n"
          "iptables_rule_bytes_total counter {table=f\uFFFD chain=D\uFFFD rule=-m comment "
          "--comment x\uFFFD} 3\n"
          "iptables_rule_packets_total counter {table=f\uFFFD chain=D\uFFFD rule=-m comment "
          "--comment x\uFFFD} 3\n");
  for (const auto& sample : sink_.samples) {
    for (std::string_view label : sample.labels) EXPECT_TRUE(metrics::ValidUtf8(label)) << label;
  }
}

TEST_F(CollectorTest, EmptyReadingGivesTheTwoGauges) {
  // A dump with no tables still counts as a successful reading: only the two gauges, with success
  // 1.
  fakeTool("# nothing\n");
  EXPECT_EQ(collect(), kGauges);
}

TEST_F(CollectorTest, FailedReadingGivesOnlyTheErrorSample) {
  struct Case {
    const char* name;
    std::string dump;
    int status;
    std::string want;
  };
  const Case cases[] = {
      {"content error", "*filter\n:INPUT ACCEPT [0:0]\nCOMMIT\n*nat\nbogus\n", 0,
       "Error in table 'nat', chain '' at line 5: unhandled line (content: bogus)"},
      {"tool failure", "*filter\n:INPUT ACCEPT [0:0]\nCOMMIT\n", 1,
       "iptables-save execution failed (partial data may exist): exit status 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakeTool(c.dump, c.status);
    RecordingSink sink;
    collector_->Collect(sink);
    EXPECT_TRUE(sink.samples.empty());
    ASSERT_EQ(sink.errors.size(), 1u);
    EXPECT_EQ(sink.errors[0].first->fq_name, "fwtally_scrape_success");
    EXPECT_EQ(sink.errors[0].second.Message(), c.want);
  }
}

TEST_F(CollectorTest, MissingTool) {
  ::setenv("PATH", dir_.path().c_str(), 1);
  EXPECT_EQ(collect(), "");
  ASSERT_EQ(sink_.errors.size(), 1u);
  EXPECT_EQ(sink_.errors[0].second.Message(),
            "failed to start iptables-save: exec: \"iptables-save\": executable file not found "
            "in $PATH");
}

TEST(IptablesCollector, Descriptors) {
  // Six descriptors in a fixed order, none with constant labels; the two gauges have no variable
  // labels.
  auto collector = metrics::NewIptablesCollector();
  std::vector<const prom::Desc*> descriptors;
  collector->Describe(descriptors);
  std::string out;
  for (const prom::Desc* desc : descriptors) {
    out += fmt::format("{} | {} | {} | {}\n", desc->fq_name, desc->help,
                       fmt::join(desc->variable_labels, ","), desc->const_labels.size());
  }
  EXPECT_EQ(
      out,
      "fwtally_scrape_duration_seconds | Duration of scraping iptables. |  | 0\n"
      "fwtally_scrape_success | Whether scraping iptables succeeded. |  | 0\n"
      "iptables_default_bytes_total | Total bytes matching a chain's default policy. | "
      "table,chain,policy | 0\n"
      "iptables_default_packets_total | Total packets matching a chain's default policy. | "
      "table,chain,policy | 0\n"
      "iptables_rule_bytes_total | Total bytes matching a rule. | table,chain,rule | 0\n"
      "iptables_rule_packets_total | Total packets matching a rule. | table,chain,rule | 0\n");
}

TEST(Utf8, Mending) {
  struct Case {
    std::string in, want;
  };
  // A literal is split after a hex escape so the next letter is not read into it: \xfe directly
  // followed by b would be the single escape \xfeb.
  const Case cases[] = {
      {"plain", "plain"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"a\xff\xfe"
       "b",
       "a\uFFFD"
       "b"},
      {"overlong \xc0\xaf", "overlong \uFFFD"},
      {"surrogate \xed\xa0\x80", "surrogate \uFFFD"},
      {"beyond \xf4\x90\x80\x80", "beyond \uFFFD"},
      {"cut \xe2\x82", "cut \uFFFD"},
      {"kept \xef\xbf\xbd\xff", "kept \uFFFD\uFFFD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(metrics::ToValidUtf8(c.in), c.want);
    // The checker agrees with the mender: a text is valid exactly when mending leaves it
    // unchanged. The last case shows an existing U+FFFD is kept, and the bad byte after it adds a
    // second one.
    EXPECT_EQ(metrics::ValidUtf8(c.in), c.in == c.want);
  }
}

}  // namespace
