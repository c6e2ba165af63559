// Gathered families: what a gathering hands to the encoders, checked, sorted and read-only.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/prom/huge_alloc.h"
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

// The label values of one sample, in label-name order.
class LabelValueList {
 public:
  LabelValueList(const std::uint32_t* ids, std::size_t size, const std::string_view* strings)
      : ids_(ids), size_(size), strings_(strings) {}
  std::size_t size() const { return size_; }
  std::string_view operator[](std::size_t i) const { return strings_[ids_[i]]; }
  // Equal ids are equal texts; unequal ids may still be equal texts.
  std::uint32_t Id(std::size_t i) const { return ids_[i]; }

 private:
  const std::uint32_t* ids_;
  std::size_t size_;
  const std::string_view* strings_;
};

// One sample of a family. Its label values are ids into the gathering's string table, kept in
// the family's `value_ids` from `first_value`, one per name of its layout.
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
  std::vector<Metric, HugeAllocator<Metric>> metrics;
  std::vector<std::uint32_t, HugeAllocator<std::uint32_t>> value_ids;
  const std::string_view* strings = nullptr;  // the gathering's string table

  std::span<const std::string> LabelNames(const Metric& metric) const {
    return metric.layout->names;
  }
  LabelValueList LabelValues(const Metric& metric) const {
    return {value_ids.data() + metric.first_value, metric.layout->names.size(), strings};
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
  // Every distinct label value view, once: a sample's table and chain are the same views as
  // its neighbours', so samples hold 4-byte ids instead of 16-byte views.
  std::vector<std::string_view, HugeAllocator<std::string_view>> strings;
  std::vector<std::shared_ptr<const void>> retained;
};

}  // namespace prom
