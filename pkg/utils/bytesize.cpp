/*
 * Parses a human-written byte size. A leading run of digits, points and commas becomes a double.
 * The trimmed, lower-cased remainder must match a name in the unit table. Their product is
 * truncated to a byte count.
 */
#include "pkg/utils/bytesize.h"

#include <charconv>
#include <string>
#include <system_error>

#include <fmt/format.h>

namespace utils {
namespace {

struct Unit {
  std::string_view name;
  double multiplier;
};

constexpr double kKilo = 1e3, kKibi = 1024.0;
// Each unit has a short and a long spelling. Plain letters are powers of 1000 and those with an i
// are powers of 1024. The empty name lets a bare number count as bytes.
constexpr Unit kUnits[] = {
    {"", 1},
    {"b", 1},
    {"k", kKilo},
    {"kb", kKilo},
    {"ki", kKibi},
    {"kib", kKibi},
    {"m", 1e6},
    {"mb", 1e6},
    {"mi", kKibi* kKibi},
    {"mib", kKibi* kKibi},
    {"g", 1e9},
    {"gb", 1e9},
    {"gi", kKibi* kKibi* kKibi},
    {"gib", kKibi* kKibi* kKibi},
    {"t", 1e12},
    {"tb", 1e12},
    {"ti", kKibi* kKibi* kKibi* kKibi},
    {"tib", kKibi* kKibi* kKibi* kKibi},
    {"p", 1e15},
    {"pb", 1e15},
    {"pi", kKibi* kKibi* kKibi* kKibi* kKibi},
    {"pib", kKibi* kKibi* kKibi* kKibi* kKibi},
    {"e", 1e18},
    {"eb", 1e18},
    {"ei", kKibi* kKibi* kKibi* kKibi* kKibi* kKibi},
    {"eib", kKibi* kKibi* kKibi* kKibi* kKibi* kKibi},
};

bool IsSpace(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// The number parser's own words, which operators may search for.
errors::Error NumberError(std::string_view number, std::string_view reason) {
  return errors::Error(fmt::format("strconv.ParseFloat: parsing \"{}\": {}", number, reason));
}

}  // namespace

std::expected<std::uint64_t, errors::Error> ParseByteSize(std::string_view text) {
  std::size_t end = 0;
  std::string number;
  for (; end < text.size(); ++end) {
    const char c = text[end];
    // Commas are dropped wherever they stand, so "1,024" and "10,24" both read as 1024.
    if (!((c >= '0' && c <= '9') || c == '.' || c == ',')) break;
    if (c != ',') number.push_back(c);
  }
  double value = 0;
  const auto [stop, ec] = std::from_chars(number.data(), number.data() + number.size(), value,
                                          std::chars_format::fixed);
  // A second point, as in "1.2.3", makes from_chars stop before the end and so counts as invalid
  // syntax, as does an empty run such as the one before "MB".
  if (number.empty() || stop != number.data() + number.size() ||
      ec == std::errc::invalid_argument) {
    return std::unexpected(NumberError(number, "invalid syntax"));
  }
  if (ec == std::errc::result_out_of_range) {
    return std::unexpected(NumberError(number, "value out of range"));
  }

  std::string_view rest = text.substr(end);
  while (!rest.empty() && IsSpace(rest.front())) rest.remove_prefix(1);
  while (!rest.empty() && IsSpace(rest.back())) rest.remove_suffix(1);
  std::string unit(rest);
  for (char& c : unit) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const Unit& known : kUnits) {
    if (known.name != unit) continue;
    const double bytes = value * known.multiplier;
    // The bound is checked on the double because converting a value at or past 2^64 to uint64 is
    // undefined; "16EiB" is exactly 2^64 and fails.
    if (bytes >= 18446744073709551616.0) {  // 2^64
      return std::unexpected(errors::Errorf("too large: {}", text));
    }
    return static_cast<std::uint64_t>(bytes);
  }
  return std::unexpected(errors::Errorf("unhandled size name: {}", unit));
}

}  // namespace utils
