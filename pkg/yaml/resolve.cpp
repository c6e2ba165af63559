/*
 * Types YAML scalars by their text under YAML 1.1 rules and checks explicit tags against the
 * result. Resolve passes a scalar to ResolveText unless its tag lies outside the tags Resolvable
 * accepts. ResolveText uses the first character to choose what to try: fixed words for booleans,
 * nulls and special floats, then timestamps, integers in several bases and decimal floats, with
 * plain text as the fallback. Resolve accepts the result when the tag agrees or is absent, widens
 * an int64 to a float under a float tag, and otherwise fails with a message naming both tags.
 */
#include "pkg/yaml/resolve.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <system_error>

#include <fmt/format.h>

namespace yaml {
namespace {

constexpr std::string_view kLongTagPrefix = "tag:yaml.org,2002:";

bool Resolvable(std::string_view tag) {
  // For any other tag, such as a local "!local" tag, Resolve keeps the text unresolved under that
  // tag.
  return tag.empty() || tag == kStrTag || tag == kBoolTag || tag == kIntTag || tag == kFloatTag ||
         tag == kNullTag || tag == kTimestampTag;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// What the first character says a plain scalar may be: 'S'ign, 'D'igit, 'M'ap word, '.', or
// 0 for nothing but text.
char Hint(char c) {
  if (c == '+' || c == '-') return 'S';
  if (IsDigit(c)) return 'D';
  // These letters begin every boolean and null word in the table below; text starting with any
  // other letter is always a string.
  if (std::string_view("yYnNtTfFoO~").find(c) != std::string_view::npos) return 'M';
  if (c == '.') return '.';
  return 0;
}

std::optional<Resolved> Word(std::string_view text) {
  struct Entry {
    std::string_view text;
    std::string_view tag;
    Value value;
  };
  static const Entry kWords[] = {
      {"y", kBoolTag, true},
      {"Y", kBoolTag, true},
      {"yes", kBoolTag, true},
      {"Yes", kBoolTag, true},
      {"YES", kBoolTag, true},
      {"true", kBoolTag, true},
      {"True", kBoolTag, true},
      {"TRUE", kBoolTag, true},
      {"on", kBoolTag, true},
      {"On", kBoolTag, true},
      {"ON", kBoolTag, true},
      {"n", kBoolTag, false},
      {"N", kBoolTag, false},
      {"no", kBoolTag, false},
      {"No", kBoolTag, false},
      {"NO", kBoolTag, false},
      {"false", kBoolTag, false},
      {"False", kBoolTag, false},
      {"FALSE", kBoolTag, false},
      {"off", kBoolTag, false},
      {"Off", kBoolTag, false},
      {"OFF", kBoolTag, false},
      {"", kNullTag, Null{}},
      {"~", kNullTag, Null{}},
      {"null", kNullTag, Null{}},
      {"Null", kNullTag, Null{}},
      {"NULL", kNullTag, Null{}},
      {".nan", kFloatTag, std::numeric_limits<double>::quiet_NaN()},
      {".NaN", kFloatTag, std::numeric_limits<double>::quiet_NaN()},
      {".NAN", kFloatTag, std::numeric_limits<double>::quiet_NaN()},
      {".inf", kFloatTag, std::numeric_limits<double>::infinity()},
      {".Inf", kFloatTag, std::numeric_limits<double>::infinity()},
      {".INF", kFloatTag, std::numeric_limits<double>::infinity()},
      {"+.inf", kFloatTag, std::numeric_limits<double>::infinity()},
      {"+.Inf", kFloatTag, std::numeric_limits<double>::infinity()},
      {"+.INF", kFloatTag, std::numeric_limits<double>::infinity()},
      {"-.inf", kFloatTag, -std::numeric_limits<double>::infinity()},
      {"-.Inf", kFloatTag, -std::numeric_limits<double>::infinity()},
      {"-.INF", kFloatTag, -std::numeric_limits<double>::infinity()},
  };
  // Matching is exact and case-sensitive, so "tRUE" stays text, while the empty text is null.
  for (const Entry& entry : kWords) {
    if (entry.text == text) return Resolved{std::string(entry.tag), entry.value};
  }
  return std::nullopt;
}

// An unsigned integer with an optional base prefix: 0x, 0o, 0b (either case), or a leading 0
// for octal. No sign, no separators; nothing when it does not fit 64 bits.
std::optional<std::uint64_t> ParseUnsigned(std::string_view s) {
  if (s.empty()) return std::nullopt;
  unsigned base = 10;
  if (s[0] == '0') {
    // A base prefix needs a digit after it: "0x" alone has size 2, is read as octal and fails on
    // the 'x'.
    char prefix = s.size() >= 3 ? static_cast<char>(s[1] | 0x20) : 0;
    if (prefix == 'b' || prefix == 'o' || prefix == 'x') {
      base = prefix == 'b' ? 2 : prefix == 'o' ? 8 : 16;
      s.remove_prefix(2);
    } else {
      // "017" is octal 15; "0" alone leaves nothing to read and gives 0, and "09" fails because 9
      // is no octal digit.
      base = 8;
      s.remove_prefix(1);
    }
  }
  std::uint64_t n = 0;
  for (char c : s) {
    unsigned digit;
    if (IsDigit(c)) {
      digit = static_cast<unsigned>(c - '0');
    } else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') {
      // Letters map to 10..35 and are then checked against the base, so "0xfF" is 255 but "12a"
      // fails in base 10.
      digit = static_cast<unsigned>((c | 0x20) - 'a') + 10;
    } else {
      return std::nullopt;
    }
    if (digit >= base) return std::nullopt;
    // Rejects before multiplying when n * base + digit would pass the 64-bit maximum.
    if (n > (std::numeric_limits<std::uint64_t>::max() - digit) / base) return std::nullopt;
    n = n * base + digit;
  }
  return n;
}

std::optional<std::int64_t> ParseSigned(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  std::optional<std::uint64_t> magnitude = ParseUnsigned(s);
  if (!magnitude) return std::nullopt;
  constexpr std::uint64_t kLimit = std::uint64_t{1} << 63;
  if (negative) {
    if (*magnitude > kLimit) return std::nullopt;
    // For negatives a magnitude of exactly 2^63 is allowed, and the unsigned subtraction wraps it
    // to the int64 minimum.
    return static_cast<std::int64_t>(0 - *magnitude);
  }
  // "9223372036854775808" fails here, and ResolveText then reads it as unsigned through
  // ParseUnsigned.
  if (*magnitude >= kLimit) return std::nullopt;
  return static_cast<std::int64_t>(*magnitude);
}

std::size_t Digits(std::string_view s, std::size_t at) {
  std::size_t end = at;
  while (end < s.size() && IsDigit(s[end])) ++end;
  return end - at;
}

// [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
bool FloatSyntax(std::string_view s) {
  // "1.", ".5" and "-2e10" match; ".", "1e" and "e5" do not.
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  if (i < s.size() && s[i] == '.') {
    std::size_t n = Digits(s, i + 1);
    if (n == 0) return false;
    i += 1 + n;
  } else {
    std::size_t n = Digits(s, i);
    if (n == 0) return false;
    i += n;
    if (i < s.size() && s[i] == '.') i += 1 + Digits(s, i + 1);
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t n = Digits(s, i);
    if (n == 0) return false;
    i += n;
  }
  return i == s.size();
}

// A decimal float of FloatSyntax. Too large a value is no number at all (it stays text); too
// small a one is zero.
std::optional<double> ParseFloat(std::string_view s) {
  bool negative = false;
  // from_chars does not accept a leading '+', so the sign is taken off here and applied at the
  // end.
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  double value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // On a range error a negative exponent means underflow, read as zero ("1e-400" gives 0);
  // otherwise the value overflowed ("1e400") and the text is no float.
  if (ec == std::errc::result_out_of_range) {
    std::size_t e = s.find_first_of("eE");
    bool tiny = e != std::string_view::npos && e + 1 < s.size() && s[e + 1] == '-';
    if (!tiny) return std::nullopt;
    value = 0;
  } else if (ec != std::errc() || end != s.data() + s.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

// One or two digits, as a date or time field is read.
std::optional<int> Field(std::string_view s, std::size_t& at) {
  std::size_t n = Digits(s, at);
  if (n == 0) return std::nullopt;
  // At most two digits are taken, and a third then fails the next separator check, so
  // "2001-123-01" is no date.
  if (n > 2) n = 2;
  int value = 0;
  for (std::size_t k = 0; k < n; ++k) value = value * 10 + (s[at + k] - '0');
  at += n;
  return value;
}

bool Skip(std::string_view s, std::size_t& at, char c) {
  if (at >= s.size() || s[at] != c) return false;
  ++at;
  return true;
}

int DaysIn(int month, int year) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // 2000 is a leap year and 1900 is not; month must be 1..12, which the caller checks first.
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// "2001-12-14", "2001-12-14T21:59:43.10Z", "2001-12-14t21:59:43+05:00", "2001-12-14 21:59:43.1"
// (one or two digits in every field but the year).
bool IsTimestamp(std::string_view s) {
  // The year must be exactly four digits followed by '-'.
  if (Digits(s, 0) != 4 || s.size() == 4 || s[4] != '-') return false;
  int year = (s[0] - '0') * 1000 + (s[1] - '0') * 100 + (s[2] - '0') * 10 + (s[3] - '0');
  std::size_t at = 5;
  auto month = Field(s, at);
  if (!month || *month < 1 || *month > 12 || !Skip(s, at, '-')) return false;
  auto day = Field(s, at);
  // The day is checked against the month and year, so "2001-02-29" stays text but "2000-02-29" is
  // a timestamp.
  if (!day || *day < 1 || *day > DaysIn(*month, year)) return false;
  if (at == s.size()) return true;

  bool zoned = s[at] == 'T' || s[at] == 't';
  if (!zoned) {
    // A space separator may repeat; 'T' or 't' is a single character, and after it the time must
    // end in a zone.
    if (s[at] != ' ') return false;
    while (at < s.size() && s[at] == ' ') ++at;
  } else {
    ++at;
  }
  auto hour = Field(s, at);
  if (!hour || *hour > 23 || !Skip(s, at, ':')) return false;
  auto minute = Field(s, at);
  if (!minute || *minute > 59 || !Skip(s, at, ':')) return false;
  auto second = Field(s, at);
  if (!second || *second > 59) return false;
  // A fraction after '.' or ',' is only taken when a digit follows.
  if (at + 1 < s.size() && (s[at] == '.' || s[at] == ',') && IsDigit(s[at + 1])) {
    at += 1 + Digits(s, at + 1);
  }
  // Without 'T', nothing may follow the seconds or the fraction.
  if (!zoned) return at == s.size();
  if (Skip(s, at, 'Z')) return at == s.size();
  // +hh:mm
  if (s.size() - at != 6 || (s[at] != '+' && s[at] != '-') || s[at + 3] != ':') return false;
  // A zone is exactly six characters to the end, sign, two digits, ':', two digits.
  if (!IsDigit(s[at + 1]) || !IsDigit(s[at + 2]) || !IsDigit(s[at + 4]) || !IsDigit(s[at + 5])) {
    return false;
  }
  int zone_hour = (s[at + 1] - '0') * 10 + (s[at + 2] - '0');
  int zone_minute = (s[at + 4] - '0') * 10 + (s[at + 5] - '0');
  // A zone hour up to 24 and a zone minute up to 60 are accepted.
  return zone_hour <= 24 && zone_minute <= 60;
}

Resolved ResolveText(std::string_view tag, std::string_view text) {
  // Empty text gets a non-zero hint so it reaches the word table and resolves to null.
  char hint = text.empty() ? 'N' : Hint(text[0]);
  // Under a str or binary tag nothing is tried and the text comes back as a string.
  if (hint != 0 && tag != kStrTag && tag != kBinaryTag) {
    if (auto word = Word(text)) return *word;
    if (hint == '.') {
      // Not one of the words: perhaps a float such as ".5".
      if (text.size() > 1 && FloatSyntax(text)) {
        if (auto value = ParseFloat(text)) return {std::string(kFloatTag), *value};
      }
    } else if (hint == 'D' || hint == 'S') {
      // Timestamps are only recognized with no tag or a timestamp tag; under other tags the text
      // goes on to the numeric checks.
      if ((tag.empty() || tag == kTimestampTag) && IsTimestamp(text)) {
        return {std::string(kTimestampTag), Timestamp{}};
      }
      std::string plain;
      plain.reserve(text.size());
      for (char c : text) {
        // Underscores are dropped anywhere, so "1_000" gives 1000 and "0x_ff" gives 255.
        if (c != '_') plain.push_back(c);
      }
      // Signed comes first, and unsigned then takes positives from 2^63 up; numbers that fit
      // neither, such as "-9223372036854775809", fall through to the float check.
      if (auto value = ParseSigned(plain)) return {std::string(kIntTag), *value};
      if (auto value = ParseUnsigned(plain)) return {std::string(kIntTag), *value};
      if (FloatSyntax(plain)) {
        if (auto value = ParseFloat(plain)) return {std::string(kFloatTag), *value};
      }
    }
  }
  return {std::string(kStrTag), std::string(text)};
}

}  // namespace

std::string ShortTag(std::string_view tag) {
  // "tag:yaml.org,2002:int" becomes "!!int"; other tags are shown as written.
  if (tag.starts_with(kLongTagPrefix)) {
    return fmt::format("!!{}", tag.substr(kLongTagPrefix.size()));
  }
  return std::string(tag);
}

std::expected<Resolved, errors::Error> Resolve(std::string_view tag, std::string_view text) {
  if (!Resolvable(tag)) return Resolved{std::string(tag), std::string(text)};
  Resolved resolved = ResolveText(tag, text);
  // An explicit str tag always succeeds, because ResolveText then returns the text as a string.
  if (tag.empty() || tag == resolved.tag || tag == kStrTag || tag == kBinaryTag) return resolved;
  // "!!float 3" yields 3.0; other mismatches fail, so "!!int abc" gives "yaml: cannot decode !!str
  // `abc` as a !!int".
  if (tag == kFloatTag && std::holds_alternative<std::int64_t>(resolved.value)) {
    return Resolved{std::string(kFloatTag),
                    static_cast<double>(std::get<std::int64_t>(resolved.value))};
  }
  return std::unexpected(errors::Errorf("yaml: cannot decode {} `{}` as a {}",
                                        ShortTag(resolved.tag), text, ShortTag(tag)));
}

}  // namespace yaml
