// Durations as signed nanosecond counts: the text grammar "1h30m", "1.5s", "300ms" and back.
#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

#include "pkg/errors/error.h"

namespace utils {

using Duration = std::chrono::nanoseconds;

// Decimal numbers with optional fractions and units ("ns", "us", "µs", "μs", "ms", "s", "m",
// "h"), an optional leading sign; the single word "0" needs no unit.
// Errors: `time: invalid duration "x"`, `time: missing unit in duration "5"`,
// `time: unknown unit "d" in duration "5d"`.
std::expected<Duration, errors::Error> ParseDuration(std::string_view text);

// "1s", "1.5s", "1m30s", "2h0m0s", "500ms", "1.2µs", "0s".
std::string FormatDuration(Duration duration);

}  // namespace utils
