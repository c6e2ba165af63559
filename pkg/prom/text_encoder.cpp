#include "pkg/prom/text_encoder.h"

#include <cstdint>
#include <cstring>

#include "pkg/prom/prefetch.h"
#include "pkg/prom/value_format.h"

namespace prom {
namespace {

char* copy(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

// Whether any byte of the word is `byte`: a byte is zero after the exclusive or exactly where
// they match, and the borrow trick below leaves a high bit set if and only if some byte is zero.
bool hasByte(std::uint64_t word, unsigned char byte) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHighs = 0x8080808080808080;
  const std::uint64_t x = word ^ (kOnes * byte);
  return ((x - kOnes) & ~x & kHighs) != 0;
}

// Label texts almost never need escaping; checking eight bytes at a time lets the common case
// be a plain copy.
template <bool kQuotes>
bool needsEscape(std::string_view text) {
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    if (hasByte(word, '\\') || hasByte(word, '\n') || (kQuotes && hasByte(word, '"'))) {
      return true;
    }
  }
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\' || c == '\n' || (kQuotes && c == '"')) return true;
  }
  return false;
}

// Backslash and line feed always get a backslash; double quotes only inside label values.
template <bool kQuotes>
char* escape(char* out, std::string_view text) {
  if (!needsEscape<kQuotes>(text)) return copy(out, text);
  const char* run = text.data();
  const char* const end = run + text.size();
  for (const char* p = run; p < end; ++p) {
    const char c = *p;
    if (c == '\\' || c == '\n' || (kQuotes && c == '"')) {
      out = copy(out, std::string_view(run, static_cast<std::size_t>(p - run)));
      *out++ = '\\';
      *out++ = c == '\n' ? 'n' : c;
      run = p + 1;
    }
  }
  return copy(out, std::string_view(run, static_cast<std::size_t>(end - run)));
}

}  // namespace

void EncodeText(const Family& family, BufferedWriter& out) {
  const std::string_view type = family.type == ValueType::kCounter ? " counter\n" : " gauge\n";
  char* at = out.Reserve(2 * (family.name.size() + family.help.size()) + 32);
  at = copy(at, "# HELP ");
  at = copy(at, family.name);
  *at++ = ' ';
  at = escape<false>(at, family.help);
  at = copy(at, "\n# TYPE ");
  at = copy(at, family.name);
  at = copy(at, type);
  out.Commit(at);

  for (std::size_t index = 0; index < family.metrics.size(); ++index) {
    PrefetchLabels(family, index);
    const Metric& metric = family.metrics[index];
    const auto names = family.LabelNames(metric);
    const auto values = family.LabelValues(metric);
    // Worst case: every value byte escaped.
    std::size_t size = family.name.size() + kMaxValueLength + 4;
    for (std::size_t i = 0; i < names.size(); ++i) {
      size += names[i].size() + 2 * values[i].size() + 4;
    }
    at = out.Reserve(size);
    at = copy(at, family.name);
    if (!names.empty()) {
      *at++ = '{';
      for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) *at++ = ',';
        at = copy(at, names[i]);
        *at++ = '=';
        *at++ = '"';
        at = escape<true>(at, values[i]);
        *at++ = '"';
      }
      *at++ = '}';
    }
    *at++ = ' ';
    at = FormatValue(at, metric.value);
    *at++ = '\n';
    out.Commit(at);
  }
}

}  // namespace prom
