// The plain data a collector hands to the metrics layer: descriptors, samples and the sink.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pkg/errors/error.h"

namespace prom {

enum class ValueType { kCounter, kGauge };

// Name, help and ordered label names of one metric family member. A collector owns its
// descriptors and keeps them for the life of the process.
struct Desc {
  std::string fq_name;
  std::string help;
  std::vector<std::pair<std::string, std::string>> const_labels;
  std::vector<std::string> variable_labels;
};

// Where a collector hands its samples during one gathering.
class Sink {
 public:
  virtual ~Sink() = default;

  // Keeps `storage` alive until the gathered result is dropped. Label values handed to Add
  // must point into retained storage (or into something that lives longer), so a collector can
  // pass views into its reading instead of copying every text.
  virtual void Retain(std::shared_ptr<const void> storage) = 0;

  // One constant sample; label values in the order of desc.variable_labels.
  virtual void Add(const Desc& desc, ValueType type, double value,
                   std::span<const std::string_view> label_values) = 0;

  // One error sample: the gathering reports the error instead of a value.
  virtual void AddError(const Desc& desc, errors::Error error) = 0;
};

}  // namespace prom
