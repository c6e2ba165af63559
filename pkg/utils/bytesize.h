// Byte sizes as people write them in configuration: "10MB", "10 MiB", "1.5GB", "1,024".
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "pkg/errors/error.h"

namespace utils {

// A decimal number (digits, "." and "," thousands separators) followed by an optional unit,
// case-insensitive, blanks around it allowed: "" and "b"; "k"/"kb" = 1000, "ki"/"kib" = 1024;
// likewise m, g, t, p, e. The size is truncated to whole bytes.
// Errors: `strconv.ParseFloat: parsing "": invalid syntax` when no number starts the text,
// "unhandled size name: xb", "too large: 20EiB" for 2^64 bytes or more.
std::expected<std::uint64_t, errors::Error> ParseByteSize(std::string_view text);

}  // namespace utils
