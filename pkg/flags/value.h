// Reading option values from their text: texts, flags, durations and integers.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "pkg/errors/error.h"
#include "pkg/flags/option.h"

namespace flags {

// An integer read as a 64-bit float and truncated toward zero: "2.9" is 2, "1e3" is 1000.
// Results beyond the int64 range are clamped to its ends and "nan" gives 0; a number too large
// for a float is `strconv.ParseFloat: parsing "1e400": value out of range`.
std::expected<std::int64_t, errors::Error> ParseInteger(std::string_view text);

// Stores `text` in the option's variable; a flag takes "true" or "false".
errors::Status SetValue(const Option& option, std::string_view text);

// Stores the option's default, or the empty value of its kind when it has none.
errors::Status SetDefault(const Option& option);

}  // namespace flags
