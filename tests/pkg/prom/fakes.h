// A collector that hands over a fixed list of samples, and the descriptors of the real one.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pkg/http/handler.h"
#include "pkg/prom/registry.h"

namespace prom_test {

// One sample for Collect to emit; labels are the values passed for desc's variable labels, and a
// set error makes Collect report an error for desc instead of a value.
struct FakeSample {
  const prom::Desc* desc;
  prom::ValueType type;
  double value;
  std::vector<std::string> labels;
  std::optional<std::string> error = std::nullopt;  // set: an error sample
};

// Describe adds nothing, so the fake declares no descriptors of its own.
class FakeCollector final : public prom::Collector {
 public:
  explicit FakeCollector(std::vector<FakeSample> samples) : samples_(std::move(samples)) {}
  void Describe(std::vector<const prom::Desc*>&) const override {}
  void Collect(prom::Sink& sink) const override {
    // Label values live in retained storage, as the real collector hands them over.
    auto storage = std::make_shared<std::vector<std::string>>();
    for (const FakeSample& sample : samples_) {
      storage->insert(storage->end(), sample.labels.begin(), sample.labels.end());
    }
    // The sink takes a share of the storage before any Add, so the label views passed below point
    // into storage the sink keeps hold of.
    sink.Retain(storage);
    std::size_t next = 0;
    for (const FakeSample& sample : samples_) {
      if (sample.error) {
        sink.AddError(*sample.desc, errors::Error(*sample.error));
        continue;
      }
      std::vector<std::string_view> values(storage->begin() + next,
                                           storage->begin() + next + sample.labels.size());
      next += sample.labels.size();
      sink.Add(*sample.desc, sample.type, sample.value, values);
    }
  }

 private:
  std::vector<FakeSample> samples_;
};

// The six descriptors of the iptables collector.
struct IptablesDescs {
  // Duration and success carry no labels; the four counter descriptors carry table and chain plus
  // policy or rule.
  prom::Desc duration{"fwtally_scrape_duration_seconds", "Duration of scraping iptables.", {}, {}};
  prom::Desc success{"fwtally_scrape_success", "Whether scraping iptables succeeded.", {}, {}};
  prom::Desc default_bytes{"iptables_default_bytes_total",
                           "Total bytes matching a chain's default policy.",
                           {},
                           {"table", "chain", "policy"}};
  prom::Desc default_packets{"iptables_default_packets_total",
                             "Total packets matching a chain's default policy.",
                             {},
                             {"table", "chain", "policy"}};
  prom::Desc rule_bytes{
      "iptables_rule_bytes_total", "Total bytes matching a rule.", {}, {"table", "chain", "rule"}};
  prom::Desc rule_packets{"iptables_rule_packets_total",
                          "Total packets matching a rule.",
                          {},
                          {"table", "chain", "rule"}};
};

}  // namespace prom_test
