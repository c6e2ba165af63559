/*
 * Wraps the collector list in a metrics-registry collector that forwards Describe and Collect to
 * it.
 */
#include "internal/exporter/prometheus.h"

#include <memory>

namespace exporter {
namespace {

class listCollector final : public prom::Collector {
 public:
  explicit listCollector(const Registry& list) : list_(list) {}
  void Describe(std::vector<const prom::Desc*>& descriptors) const override {
    list_.Describe(descriptors);
  }
  void Collect(prom::Sink& sink) const override { list_.Collect(sink); }

 private:
  // Held by reference, not owned, so the list must outlive the registry.
  const Registry& list_;
};

}  // namespace

void RegisterPrometheus(prom::Registry& registry, const Registry& list) {
  registry.Register(std::make_shared<listCollector>(list));
}

}  // namespace exporter
