// The metrics registry: its collectors, and gathering with the consistency tests and ordering.
#pragma once

#include <expected>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "pkg/errors/error.h"
#include "pkg/prom/family.h"
#include "pkg/prom/sample.h"

namespace prom {

class Collector {
 public:
  virtual ~Collector() = default;
  // Hands the descriptors the collector may use; none makes it an unchecked collector.
  virtual void Describe(std::vector<const Desc*>& descriptors) const = 0;
  virtual void Collect(Sink& sink) const = 0;
};

class Gatherer {
 public:
  virtual ~Gatherer() = default;
  // Checked families ordered by name, samples ordered by label values; or the collection errors.
  virtual std::expected<Families, errors::Error> Gather() const = 0;
};

class Registry final : public Gatherer {
 public:
  // Every collector is taken unchecked: descriptors are not looked at when registering, so
  // registration cannot fail; the samples are checked when gathering instead.
  void Register(std::shared_ptr<const Collector> collector);

  std::expected<Families, errors::Error> Gather() const override;

 private:
  mutable std::shared_mutex mu_;
  std::vector<std::shared_ptr<const Collector>> collectors_;
};

// "Desc{fqName: %q, help: %q, constLabels: {%s}, variableLabels: {%s}}".
std::string DescString(const Desc& desc);

// "%d error(s) occurred:" then "\n* %s" for each error; a single error is returned unchanged.
errors::Error CombineErrors(const std::vector<errors::Error>& errors);

}  // namespace prom
