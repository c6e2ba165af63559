// The iptables collector: one reading of the rule set per Collect, turned into six families.
#pragma once

#include <memory>
#include <vector>

#include "internal/exporter/registry.h"
#include "pkg/prom/sample.h"

namespace metrics {

class IptablesCollector : public exporter::Metric {
 public:
  IptablesCollector();

  // The six descriptors: duration, success, default bytes, default packets, rule bytes, rule
  // packets.
  void Describe(std::vector<const prom::Desc*>& descriptors) const;

  // Runs iptables-save once. On failure hands over one error sample (on the success
  // descriptor) and nothing else; otherwise the duration, the success gauge and two samples
  // per chain and per distinct rule text of a chain. Rules of one chain whose texts are equal
  // (once mended to UTF-8) give one sample holding the sum of their counters, since equal label
  // values would fail the whole scrape. Holds no state between calls.
  void Collect(prom::Sink& sink) override;

 private:
  prom::Desc scrapeDurantion_;
  prom::Desc scrapeSuccess_;
  prom::Desc defaultBytesTotal_;
  prom::Desc defaultPacketsTotal_;
  prom::Desc ruleBytesTotal_;
  prom::Desc rulePacketsTotal_;
};

std::shared_ptr<IptablesCollector> NewIptablesCollector();

// Adds a new collector to the program's collector list; runs once at start-up.
void RegisterCollector();

}  // namespace metrics
