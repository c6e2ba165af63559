/*
 * Turns option text into the typed variable an Option points at. SetValue dispatches on the
 * pointer kind held in Option::target, and integer options go through ParseInteger. ParseInteger
 * checks the text against a strict float grammar before strtod sees it, so strtod's wider
 * acceptance of hex, leading blanks and trailing characters never applies. SetDefault, also run by
 * Option::Default, writes the default text or value-initialises the target.
 */
#include "pkg/flags/value.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "pkg/utils/quote.h"

namespace flags {
namespace {

// `lower` must already be in lower case; only ASCII letters in `text` are folded.
bool EqualFold(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The ordinary decimal notation plus "inf", "infinity" (either with a sign) and "nan", in any
// letter case. Hexadecimal floats and digit separators are not part of it.
bool IsFloatSyntax(std::string_view text) {
  // "nan" takes no sign: "-nan" then fails the digit check below.
  if (EqualFold(text, "nan")) return true;
  std::string_view rest = text;
  if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) rest.remove_prefix(1);
  if (EqualFold(rest, "inf") || EqualFold(rest, "infinity")) return true;
  std::size_t i = 0;
  bool digits = false;
  while (i < rest.size() && IsDigit(rest[i])) ++i, digits = true;
  // Digits may stand on one side of the point alone: "5." and ".5" pass, "." does not.
  if (i < rest.size() && rest[i] == '.') {
    ++i;
    while (i < rest.size() && IsDigit(rest[i])) ++i, digits = true;
  }
  if (!digits) return false;
  if (i < rest.size() && (rest[i] == 'e' || rest[i] == 'E')) {
    ++i;
    if (i < rest.size() && (rest[i] == '+' || rest[i] == '-')) ++i;
    const std::size_t start = i;
    while (i < rest.size() && IsDigit(rest[i])) ++i;
    // An exponent marker needs at least one digit, so "1e" and "1e+" fail.
    if (i == start) return false;
  }
  // Anything left over, such as a blank or a unit suffix, rejects the whole text.
  return i == rest.size();
}

errors::Error FloatError(std::string_view text, std::string_view reason) {
  return errors::Errorf("strconv.ParseFloat: parsing {}: {}", utils::Quote(text), reason);
}

}  // namespace

std::expected<std::int64_t, errors::Error> ParseInteger(std::string_view text) {
  if (!IsFloatSyntax(text)) return std::unexpected(FloatError(text, "invalid syntax"));
  const std::string copy(text);
  errno = 0;
  const double value = std::strtod(copy.c_str(), nullptr);
  // ERANGE also reports underflow, which is a plain zero here.
  if (errno == ERANGE && std::isinf(value)) {
    return std::unexpected(FloatError(text, "value out of range"));
  }
  // The cast below is undefined for NaN and for values outside the int64 range, so those cases are
  // settled first.
  if (std::isnan(value)) return 0;
  // 2^63 is exact as a double, unlike INT64_MAX; "1e19" and "inf" (which strtod returns without
  // ERANGE) clamp to the maximum, while -2^63 itself still goes to the cast.
  constexpr double kTwo63 = 9223372036854775808.0;
  if (value >= kTwo63) return std::numeric_limits<std::int64_t>::max();
  if (value < -kTwo63) return std::numeric_limits<std::int64_t>::min();
  // The cast truncates toward zero: "-2.9" gives -2.
  return static_cast<std::int64_t>(value);
}

errors::Status SetValue(const Option& option, std::string_view text) {
  struct Visitor {
    std::string_view text;
    // Any text other than exactly "true" stores false, "TRUE" and "1" included, and no error is
    // returned.
    errors::Status operator()(bool* target) const {
      *target = text == "true";
      return std::nullopt;
    }
    errors::Status operator()(std::string* target) const {
      target->assign(text);
      return std::nullopt;
    }
    errors::Status operator()(utils::Duration* target) const {
      auto parsed = utils::ParseDuration(text);
      // On a parse failure the variable keeps its earlier value.
      if (!parsed) return parsed.error();
      *target = *parsed;
      return std::nullopt;
    }
    errors::Status operator()(std::int64_t* target) const {
      auto parsed = ParseInteger(text);
      if (!parsed) return parsed.error();
      *target = *parsed;
      return std::nullopt;
    }
  };
  return std::visit(Visitor{text}, option.target);
}

errors::Status SetDefault(const Option& option) {
  if (option.default_text) return SetValue(option, *option.default_text);
  // Value-initialises whatever kind the target is: false, an empty string, 0 or a
  // value-initialised Duration.
  std::visit([](auto* target) { *target = {}; }, option.target);
  return std::nullopt;
}

Option& Option::Default(std::string text) {
  default_text = std::move(text);
  // The status of SetDefault is not passed on; the option itself is returned for chaining.
  SetDefault(*this);
  return *this;
}

}  // namespace flags
