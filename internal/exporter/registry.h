// The program's collector list: every collector behind one, which is all the metrics registry sees.
#pragma once

#include <memory>
#include <shared_mutex>
#include <vector>

#include "pkg/prom/sample.h"

namespace exporter {

class Metric {
 public:
  virtual ~Metric() = default;
  // Hands zero or more samples to the sink, then returns. May run for several scrapes at once.
  virtual void Collect(prom::Sink& sink) = 0;
};

class Registry {
 public:
  void Register(std::shared_ptr<Metric> metric);
  // A copy of the members, taken under the lock.
  std::vector<std::shared_ptr<Metric>> GetMetrics() const;
  // Reports no descriptors, so the metrics registry takes it unchecked.
  void Describe(std::vector<const prom::Desc*>& descriptors) const;
  // Calls each member in registration order, outside the lock.
  void Collect(prom::Sink& sink) const;

 private:
  std::vector<std::shared_ptr<Metric>> metrics_;
  mutable std::shared_mutex mu_;
};

// The process-wide collector list.
Registry& CollectorList();

}  // namespace exporter
