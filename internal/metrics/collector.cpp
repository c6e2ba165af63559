/*
 * Turns one iptables reading into Prometheus samples. Collect times parser::GetTables, reports
 * duration and success, then moves the tables into a Reading the sink retains, because every label
 * given to the sink views that reading's texts or its mended copies. Each chain, or each group of
 * chains whose mended table and chain names coincide, passes through emit, where two reused Merger
 * instances sum counters per distinct label.
 */
#include "internal/metrics/collector.h"

#include <chrono>
#include <deque>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "internal/metrics/utf8.h"
#include "internal/parser/runner.h"

namespace metrics {
namespace {

using Count = unsigned __int128;  // sums of 64-bit counters cannot overflow it

// The reading and the mended texts, kept alive by the sink for as long as label values point
// into them.
struct Reading {
  // Owns the arena that every name, policy and rule text of the reading points into.
  parser::Tables tables;
  // A deque, because emplace_back leaves earlier elements where they are, so views returned by
  // label stay valid as more texts are mended.
  std::deque<std::string> mended;

  // Valid text comes back as is; otherwise a mended copy is stored and viewed, one new copy per
  // call even when the same text recurs.
  std::string_view label(std::string_view text) {
    if (ValidUtf8(text)) return text;
    return mended.emplace_back(ToValidUtf8(text));
  }
};

struct Totals {
  std::string_view label;
  Count packets = 0;
  Count bytes = 0;
};

// Adds (label, packets, bytes) to `totals`, merging equal labels; first appearance keeps order.
class Merger {
 public:
  void clear() {
    totals_.clear();
    // Clearing wipes every bucket, and one long chain leaves many: only pay for it after use.
    if (!index_.empty()) index_.clear();
  }
  // A new label is appended with zero sums; the index is built on the first append past
  // kLinearLimit and then kept current. Example: the seventeenth distinct label makes the size 17
  // > 16, so index(16) hashes entries 0 to 15 and then 16.
  void add(std::string_view label, std::uint64_t packets, std::uint64_t bytes) {
    std::size_t at = find(label);
    if (at == totals_.size()) {
      totals_.push_back(Totals{label, 0, 0});
      if (!index_.empty() || totals_.size() > kLinearLimit) index(at);
    }
    totals_[at].packets += packets;
    totals_[at].bytes += bytes;
  }
  const std::vector<Totals>& totals() const { return totals_; }

 private:
  // Up to this many texts a scan beats hashing; kube-proxy chains hold thousands of rules.
  static constexpr std::size_t kLinearLimit = 16;

  // Returns totals_.size() when the label is absent, which add takes as the place to append; scans
  // while no index exists.
  std::size_t find(std::string_view label) const {
    if (index_.empty()) {
      for (std::size_t i = 0; i < totals_.size(); ++i) {
        if (totals_[i].label == label) return i;
      }
      return totals_.size();
    }
    auto found = index_.find(label);
    return found == index_.end() ? totals_.size() : found->second;
  }
  // The first call also indexes every earlier entry, so the index covers all of totals_ from then
  // on.
  void index(std::size_t newest) {
    if (index_.empty()) {
      for (std::size_t i = 0; i < newest; ++i) index_.emplace(totals_[i].label, i);
    }
    index_.emplace(totals_[newest].label, newest);
  }

  std::vector<Totals> totals_;
  std::unordered_map<std::string_view, std::size_t> index_;
};

double toDouble(Count value) {
  return static_cast<double>(value);
}

}  // namespace

IptablesCollector::IptablesCollector()
    : scrapeDurantion_{"fwtally_scrape_duration_seconds", "Duration of scraping iptables.", {}, {}},
      scrapeSuccess_{"fwtally_scrape_success", "Whether scraping iptables succeeded.", {}, {}},
      defaultBytesTotal_{"iptables_default_bytes_total",
                         "Total bytes matching a chain's default policy.",
                         {},
                         {"table", "chain", "policy"}},
      defaultPacketsTotal_{"iptables_default_packets_total",
                           "Total packets matching a chain's default policy.",
                           {},
                           {"table", "chain", "policy"}},
      ruleBytesTotal_{"iptables_rule_bytes_total",
                      "Total bytes matching a rule.",
                      {},
                      {"table", "chain", "rule"}},
      rulePacketsTotal_{"iptables_rule_packets_total",
                        "Total packets matching a rule.",
                        {},
                        {"table", "chain", "rule"}} {}

// Appends after whatever the vector already holds; the pointers refer to members and live as long
// as the collector.
void IptablesCollector::Describe(std::vector<const prom::Desc*>& descriptors) const {
  descriptors.insert(descriptors.end(),
                     {&scrapeDurantion_, &scrapeSuccess_, &defaultBytesTotal_,
                      &defaultPacketsTotal_, &ruleBytesTotal_, &rulePacketsTotal_});
}

void IptablesCollector::Collect(prom::Sink& sink) {
  // Only the GetTables call is timed, not the building of samples.
  auto started = std::chrono::steady_clock::now();
  auto tables = parser::GetTables();
  if (!tables) {
    // A failed reading yields the error on the success descriptor and no duration sample.
    sink.AddError(scrapeSuccess_, std::move(tables.error()));
    return;
  }
  auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::steady_clock::now() - started);
  auto whole = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
  // Whole seconds plus the nanosecond remainder: 1.5 s elapsed gives 1 + 500000000 / 1e9 = 1.5.
  double seconds =
      static_cast<double>(whole.count()) + static_cast<double>((elapsed - whole).count()) / 1e9;
  sink.Add(scrapeDurantion_, prom::ValueType::kGauge, seconds, {});
  sink.Add(scrapeSuccess_, prom::ValueType::kGauge, 1, {});

  // Retained before any labelled sample is added, since those labels are views into this reading.
  auto reading = std::make_shared<Reading>();
  reading->tables = std::move(*tables);
  sink.Retain(reading);

  // Chains whose table and chain names mend to the same labels are reported as one; while every
  // name is valid UTF-8 (nearly always) each chain is its own group.
  std::map<std::pair<std::string_view, std::string_view>, std::vector<const parser::Chain*>> groups;
  // One invalid table or chain name switches every chain to the grouping path below.
  bool all_valid = true;
  for (const auto& [name, table] : reading->tables.ByName) {
    all_valid = all_valid && ValidUtf8(table.Name);
    for (const auto& [chain_name, chain] : table.Chains)
      all_valid = all_valid && ValidUtf8(chain.Name);
  }

  Merger policies;
  Merger rules;
  // Sums the policy counters of all members per policy text and their rules per rule text, then
  // adds a packets and a bytes sample for each distinct label in first-seen order.
  auto emit = [&](std::string_view table, std::string_view chain,
                  std::span<const parser::Chain* const> members) {
    policies.clear();
    rules.clear();
    for (const parser::Chain* member : members) {
      policies.add(reading->label(member->Policy), member->Packets, member->Bytes);
      for (const parser::Rule& rule : member->Rules) {
        rules.add(reading->label(rule.RuleSpec), rule.Packets, rule.Bytes);
      }
    }
    for (const Totals& policy : policies.totals()) {
      std::string_view labels[] = {table, chain, policy.label};
      sink.Add(defaultPacketsTotal_, prom::ValueType::kCounter, toDouble(policy.packets), labels);
      sink.Add(defaultBytesTotal_, prom::ValueType::kCounter, toDouble(policy.bytes), labels);
    }
    for (const Totals& rule : rules.totals()) {
      std::string_view labels[] = {table, chain, rule.label};
      sink.Add(rulePacketsTotal_, prom::ValueType::kCounter, toDouble(rule.packets), labels);
      sink.Add(ruleBytesTotal_, prom::ValueType::kCounter, toDouble(rule.bytes), labels);
    }
  };

  for (const auto& [name, table] : reading->tables.ByName) {
    std::string_view table_label = reading->label(table.Name);
    for (const auto& [chain_name, chain] : table.Chains) {
      std::string_view chain_label = reading->label(chain.Name);
      if (all_valid) {
        const parser::Chain* member = &chain;
        emit(table_label, chain_label, std::span(&member, 1));
      } else {
        // Keyed by mended labels: chain names "a" plus byte 0xFF and "a" plus byte 0xFE both
        // become "a" plus U+FFFD and share one group.
        groups[{table_label, chain_label}].push_back(&chain);
      }
    }
  }
  // Empty when every name was valid; otherwise groups come out in label order.
  for (const auto& [labels, members] : groups) emit(labels.first, labels.second, members);
}

std::shared_ptr<IptablesCollector> NewIptablesCollector() {
  return std::make_shared<IptablesCollector>();
}

void RegisterCollector() {
  exporter::CollectorList().Register(NewIptablesCollector());
}

}  // namespace metrics
