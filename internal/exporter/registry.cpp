/*
 * Keeps the collector list under a reader-writer lock. Collect works on a snapshot from
 * GetMetrics, so members run without the lock, and a Register that runs concurrently shows up at
 * the next collection.
 */
#include "internal/exporter/registry.h"

#include <mutex>

namespace exporter {

void Registry::Register(std::shared_ptr<Metric> metric) {
  std::unique_lock lock(mu_);
  metrics_.push_back(std::move(metric));
}

std::vector<std::shared_ptr<Metric>> Registry::GetMetrics() const {
  std::shared_lock lock(mu_);
  return metrics_;
}

void Registry::Describe(std::vector<const prom::Desc*>&) const {}

void Registry::Collect(prom::Sink& sink) const {
  for (const std::shared_ptr<Metric>& metric : GetMetrics()) metric->Collect(sink);
}

Registry& CollectorList() {
  static Registry list;
  return list;
}

}  // namespace exporter
