// Sample values as the exposition formats write them.
#pragma once

#include <cstddef>

namespace prom {

// Longest text FormatValue writes: "-2.2250738585072014e-308".
inline constexpr std::size_t kMaxValueLength = 32;

// Writes `value` at `out` (room for kMaxValueLength characters) and returns the end: "NaN",
// "+Inf", "-Inf", else the shortest decimal that reads back as the same double, in exponent
// form ("1e+06", "1.234567e+06", "1e-05") when its decimal exponent is below -4 or at least 6.
char* FormatValue(char* out, double value);

}  // namespace prom
