// Reading a sorted family's label texts ahead of the encoder.
#pragma once

#include <cstddef>

#include "pkg/prom/family.h"

namespace prom {

// Sorted samples visit their label texts in an order unrelated to where the texts lie, so the
// encoders would wait for memory at nearly every value. Call before encoding metrics[index]:
// it asks for the string-table entries of a sample far ahead, and for the texts of a sample
// nearer ahead, whose entries arrived meanwhile. Always inlined: as a call of its own, GCC
// finds it free of effects and drops it whole.
[[gnu::always_inline]] inline void PrefetchLabels(const Family& family, std::size_t index) {
  constexpr std::size_t kEntriesAhead = 16;
  constexpr std::size_t kTextsAhead = 8;
  const std::size_t count = family.metrics.size();
  if (index + kEntriesAhead < count) {
    const LabelValueList values = family.LabelValues(family.metrics[index + kEntriesAhead]);
    for (std::size_t i = 0; i < values.size(); ++i) {
      __builtin_prefetch(family.strings + values.Id(i));
    }
  }
  if (index + kTextsAhead < count) {
    const LabelValueList values = family.LabelValues(family.metrics[index + kTextsAhead]);
    for (std::size_t i = 0; i < values.size(); ++i) {
      const std::string_view text = values[i];
      __builtin_prefetch(text.data());
      if (text.size() > 64) __builtin_prefetch(text.data() + 64);
    }
  }
}

}  // namespace prom
