/*
 * Parses and prints durations made of number-and-unit terms such as "1h30m". ParseDuration sums
 * the terms as an unsigned magnitude capped at 2^63, so the most negative count still fits.
 * FormatDuration builds its text from the right, with FormatFraction and PrependInt inserting
 * digits in front.
 */
#include "pkg/utils/duration.h"

#include <array>
#include <cstdint>
#include <optional>

#include "pkg/utils/quote.h"

namespace utils {
namespace {

// 2^63 is the magnitude of the smallest int64, so a negative sum may reach it while a positive one
// must stay one below.
constexpr std::uint64_t kLimit = std::uint64_t{1} << 63;

struct Unit {
  std::string_view name;
  std::uint64_t nanoseconds;
};

constexpr std::array<Unit, 8> kUnits{{
    {"ns", 1},
    {"us", 1'000},
    {"\u00b5s", 1'000},  // micro sign
    {"\u03bcs", 1'000},  // Greek mu
    {"ms", 1'000'000},
    {"s", 1'000'000'000},
    {"m", 60'000'000'000},
    {"h", 3'600'000'000'000},
}};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Consumes leading digits; absent on overflow past 2^63.
std::optional<std::uint64_t> LeadingInt(std::string_view& s) {
  std::uint64_t x = 0;
  std::size_t i = 0;
  for (; i < s.size() && IsDigit(s[i]); ++i) {
    // The first check keeps x * 10 from wrapping past 2^64; the second catches a last digit that
    // carries the value over 2^63.
    if (x > kLimit / 10) return std::nullopt;
    x = x * 10 + static_cast<std::uint64_t>(s[i] - '0');
    if (x > kLimit) return std::nullopt;
  }
  s.remove_prefix(i);
  return x;
}

// Consumes leading fraction digits; digits past what fits are dropped, not an error.
std::uint64_t LeadingFraction(std::string_view& s, double& scale) {
  std::uint64_t x = 0;
  bool overflow = false;
  std::size_t i = 0;
  scale = 1;
  for (; i < s.size() && IsDigit(s[i]); ++i) {
    if (overflow) continue;
    // Excess digits are skipped and scale stops growing, so x / scale still approximates the
    // fraction; for ".5" x is 5 and scale 10.
    if (x > (kLimit - 1) / 10) {
      overflow = true;
      continue;
    }
    const std::uint64_t y = x * 10 + static_cast<std::uint64_t>(s[i] - '0');
    if (y > kLimit) {
      overflow = true;
      continue;
    }
    x = y;
    scale *= 10;
  }
  s.remove_prefix(i);
  return x;
}

// Puts the fraction digits of v / 10^precision in front of `out`, without trailing zeros (and
// without the point when they are all zero); returns the whole part.
std::uint64_t FormatFraction(std::string& out, std::uint64_t v, int precision) {
  std::string digits;
  bool print = false;
  for (int i = 0; i < precision; ++i) {
    const auto digit = static_cast<char>('0' + v % 10);
    print = print || digit != '0';
    if (print) digits.insert(digits.begin(), digit);
    v /= 10;
  }
  if (print) out.insert(0, "." + digits);
  return v;
}

void PrependInt(std::string& out, std::uint64_t v) { out.insert(0, std::to_string(v)); }

}  // namespace

std::expected<Duration, errors::Error> ParseDuration(std::string_view text) {
  const auto invalid = [&] {
    return std::unexpected(errors::Error("time: invalid duration " + Quote(text)));
  };
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s == "0") return Duration(0);
  if (s.empty()) return invalid();

  std::uint64_t total = 0;
  while (!s.empty()) {
    if (!(s[0] == '.' || IsDigit(s[0]))) return invalid();
    const std::size_t before = s.size();
    const std::optional<std::uint64_t> whole = LeadingInt(s);
    if (!whole) return invalid();
    const bool has_whole = before != s.size();
    std::uint64_t fraction = 0;
    double scale = 1;
    bool has_fraction = false;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      const std::size_t at = s.size();
      fraction = LeadingFraction(s, scale);
      has_fraction = at != s.size();
    }
    // A point with no digits on either side, as in ".s", is rejected, while ".5s" and "5.s" pass.
    if (!has_whole && !has_fraction) return invalid();

    std::size_t i = 0;
    while (i < s.size() && s[i] != '.' && !IsDigit(s[i])) ++i;
    if (i == 0) {
      return std::unexpected(errors::Error("time: missing unit in duration " + Quote(text)));
    }
    const std::string_view name = s.substr(0, i);
    s.remove_prefix(i);
    const Unit* unit = nullptr;
    for (const Unit& candidate : kUnits) {
      if (candidate.name == name) unit = &candidate;
    }
    if (unit == nullptr) {
      return std::unexpected(
          errors::Error("time: unknown unit " + Quote(name) + " in duration " + Quote(text)));
    }
    if (*whole > kLimit / unit->nanoseconds) return invalid();
    std::uint64_t value = *whole * unit->nanoseconds;
    if (fraction > 0) {
      // The fraction is added through a double: "1.5h" has whole 1, fraction 5 and scale 10, so 5
      // * (3600e9 / 10) adds 1800e9 ns.
      value += static_cast<std::uint64_t>(static_cast<double>(fraction) *
                                          (static_cast<double>(unit->nanoseconds) / scale));
      if (value > kLimit) return invalid();
    }
    total += value;
    if (total > kLimit) return invalid();
  }
  // 0 - total wraps in unsigned arithmetic, so a total of exactly 2^63 becomes the smallest int64.
  if (negative) return Duration(static_cast<std::int64_t>(0 - total));
  if (total > kLimit - 1) return invalid();
  return Duration(static_cast<std::int64_t>(total));
}

std::string FormatDuration(Duration duration) {
  const std::int64_t count = duration.count();
  const bool negative = count < 0;
  std::uint64_t u = negative ? 0 - static_cast<std::uint64_t>(count) : static_cast<std::uint64_t>(count);
  std::string out;
  // Below one second the unit follows the size and the precision matches it: 1500 ns has precision
  // 3, so ".5" goes before "µs" and then 1 is prepended, giving "1.5µs".
  if (u < 1'000'000'000) {
    if (u == 0) return "0s";
    int precision = 0;
    if (u < 1'000) {
      out = "ns";
    } else if (u < 1'000'000) {
      precision = 3;
      out = "\u00b5s";
    } else {
      precision = 6;
      out = "ms";
    }
    u = FormatFraction(out, u, precision);
    PrependInt(out, u);
  } else {
    out = "s";
    // From one second up, nine fraction digits go before "s", then minutes and hours are peeled
    // off modulo 60; 5400 s gives "1h30m0s".
    u = FormatFraction(out, u, 9);
    PrependInt(out, u % 60);
    u /= 60;
    if (u > 0) {
      out.insert(0, "m");
      PrependInt(out, u % 60);
      u /= 60;
      if (u > 0) {
        out.insert(0, "h");
        PrependInt(out, u);
      }
    }
  }
  if (negative) out.insert(0, "-");
  return out;
}

}  // namespace utils
