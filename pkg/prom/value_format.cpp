#include "pkg/prom/value_format.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace prom {

char* FormatValue(char* out, double value) {
  char* const end = out + kMaxValueLength;
  if (std::isnan(value)) {
    std::memcpy(out, "NaN", 3);
    return out + 3;
  }
  if (std::isinf(value)) {
    std::memcpy(out, value > 0 ? "+Inf" : "-Inf", 4);
    return out + 4;
  }
  // Counters are whole numbers, and most are small: the integer path is exact and far cheaper.
  if (value > -1e6 && value < 1e6 && value == std::trunc(value) &&
      !(value == 0 && std::signbit(value))) {
    return std::to_chars(out, end, static_cast<std::int64_t>(value)).ptr;
  }
  char* last = std::to_chars(out, end, value, std::chars_format::scientific).ptr;
  // The text ends in "e+XX" or "e-XXX"; its exponent decides between the two forms.
  const char* e = last - 1;
  while (*e != 'e') --e;
  int exponent = 0;
  std::from_chars(e + (e[1] == '+' ? 2 : 1), last, exponent);
  if (exponent < -4 || exponent >= 6) return last;
  return std::to_chars(out, end, value, std::chars_format::fixed).ptr;
}

}  // namespace prom
