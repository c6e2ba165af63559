// Gathered families: what a gathering hands to the encoders, checked, sorted and read-only.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/prom/sample.h"

namespace prom {

// The label names of one descriptor in byte order, with the constant labels' values. Shared by
// every sample of that descriptor.
struct LabelLayout {
  std::vector<std::string> names;
  // For each sorted name: the constant label's value, or empty for a variable label.
  std::vector<std::string> const_values;
  // For each sorted name: the index into the descriptor's variable labels, or -1 for a constant.
  std::vector<int> variable_index;
};

// One sample of a family. Its label values sit in the family's `values`, from `first_value`, one
// per name of its layout, in label-name order.
struct Metric {
  const LabelLayout* layout;
  std::uint32_t first_value;
  std::uint32_t sequence;  // arrival order across the whole gathering
  double value;
};

struct Family {
  std::string name;
  std::string help;
  ValueType type;
  std::vector<Metric> metrics;
  std::vector<std::string_view> values;

  std::span<const std::string> LabelNames(const Metric& metric) const {
    return metric.layout->names;
  }
  std::span<const std::string_view> LabelValues(const Metric& metric) const {
    return {values.data() + metric.first_value, metric.layout->names.size()};
  }
};

// The result of one gathering. Owns the storage that label values point into, so it must outlive
// every use of the families.
class Families {
 public:
  Families() = default;
  Families(Families&&) = default;
  Families& operator=(Families&&) = default;

  std::vector<Family> families;
  std::deque<LabelLayout> layouts;
  std::vector<std::shared_ptr<const void>> retained;
};

}  // namespace prom
