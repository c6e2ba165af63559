/*
 * Renders a time point as text by walking a reference layout. At each position, Next reads either
 * a layout element or a single literal character. AppendTime then writes that element from the
 * broken-down local time, with AppendZone and AppendFraction handling offsets and sub-second
 * digits. The layout is parsed and rendered in one pass, so nothing is cached and each call reads
 * the layout again. Recognition is by match at each position, so the order of tests inside Next
 * decides which element a run of characters becomes.
 */
#include "formatter/timestamp.h"

#include <ctime>

#include <chrono>
#include <cstdint>
#include <optional>

#include <fmt/format.h>

namespace formatter {
namespace {

// Indexed by tm_mon, where 0 is January; the short form is the first three letters.
constexpr std::string_view kMonths[] = {"January",   "February", "March",    "April",
                                        "May",       "June",     "July",     "August",
                                        "September", "October",  "November", "December"};
// Indexed by tm_wday, which counts from Sunday as 0.
constexpr std::string_view kDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                      "Thursday", "Friday", "Saturday"};

// One kind per layout element; the comment on each is the reference text that selects it.
enum class Element {
  kLiteral,
  kLongMonth,     // January
  kMonth,         // Jan
  kNumMonth,      // 1
  kZeroMonth,     // 01
  kLongWeekDay,   // Monday
  kWeekDay,       // Mon
  kDay,           // 2
  kUnderDay,      // _2
  kZeroDay,       // 02
  kUnderYearDay,  // __2
  kZeroYearDay,   // 002
  kHour,          // 15
  kHour12,        // 3
  kZeroHour12,    // 03
  kMinute,        // 4
  kZeroMinute,    // 04
  kSecond,        // 5
  kZeroSecond,    // 05
  kLongYear,      // 2006
  kYear,          // 06
  kPM,            // PM
  kpm,            // pm
  kTZ,            // MST
  kNumTZ,         // -0700 and its variants; `zulu` marks the Z forms
  kFraction,      // .000 or .999, `width` digits
};

// What Next found at one layout position; the fields other than element and length matter only for
// zone and fraction elements.
struct Token {
  Element element = Element::kLiteral;
  // How far AppendTime advances after this token; 1 for a literal.
  std::size_t length = 1;  // characters of the layout it takes
  // Zone forms: colons between parts, whether seconds and minutes show, Z for UTC.
  bool colon = false, seconds = false, minutes = true, zulu = false;
  // Fractions: separator, digits, whether trailing zeros go.
  char separator = '.';
  // Digits in the layout run after the separator, e.g. 9 for .999999999; a width above 9 still
  // prints 9 digits.
  int width = 0;
  bool trim = false;
};

bool StartsWith(std::string_view text, std::size_t at, std::string_view prefix) {
  return text.substr(at, prefix.size()) == prefix;
}

bool IsLower(std::string_view text, std::size_t at) {
  return at < text.size() && text[at] >= 'a' && text[at] <= 'z';
}

bool IsDigit(std::string_view text, std::size_t at) {
  return at < text.size() && text[at] >= '0' && text[at] <= '9';
}

// Matches a numeric zone form at i, starting with '-' or, for the zulu forms, 'Z'. For "-07:00"
// the match gives colon true, minutes true, seconds false and length 6.
std::optional<Token> ZoneToken(std::string_view layout, std::size_t i, bool zulu) {
  const char lead = zulu ? 'Z' : '-';
  const auto form = [&](std::string_view rest, bool colon, bool seconds, bool minutes) {
    std::string text(1, lead);
    text.append(rest);
    if (!StartsWith(layout, i, text)) return std::optional<Token>();
    Token token{.element = Element::kNumTZ, .length = text.size()};
    token.colon = colon, token.seconds = seconds, token.minutes = minutes, token.zulu = zulu;
    return std::optional<Token>(token);
  };
  // All five forms are built and the first match is taken, longest first. Otherwise "-0700" would
  // stop at its "-07" prefix and leave "00" to be read as two literals.
  for (auto candidate : {form("070000", false, true, true), form("07:00:00", true, true, true),
                         form("0700", false, false, true), form("07:00", true, false, true),
                         form("07", false, false, false)}) {
    if (candidate) return candidate;
  }
  return std::nullopt;
}

// The layout element at `i`, or a one-character literal.
Token Next(std::string_view layout, std::size_t i) {
  const auto is = [&](std::string_view text) { return StartsWith(layout, i, text); };
  const auto make = [](Element element, std::size_t length) {
    return Token{.element = element, .length = length};
  };
  // Dispatch on the first character. A character with no case, or a case whose tests all fail,
  // becomes a one-character literal through the final return.
  switch (layout[i]) {
    case 'J':
      if (is("January")) return make(Element::kLongMonth, 7);
      // A lowercase letter after "Jan" means an ordinary word such as "Janet", which stays
      // literal; the same test applies to "Mon".
      if (is("Jan") && !IsLower(layout, i + 3)) return make(Element::kMonth, 3);
      break;
    case 'M':
      if (is("Monday")) return make(Element::kLongWeekDay, 6);
      if (is("Mon") && !IsLower(layout, i + 3)) return make(Element::kWeekDay, 3);
      if (is("MST")) return make(Element::kTZ, 3);
      break;
    case '0':
      // "01" to "06" map in order to month, day, 12-hour hour, minute, second and two-digit year;
      // e.g. "04" picks index 3, kZeroMinute.
      if (i + 1 < layout.size() && layout[i + 1] >= '1' && layout[i + 1] <= '6') {
        constexpr Element kZero[] = {Element::kZeroMonth,  Element::kZeroDay,
                                     Element::kZeroHour12, Element::kZeroMinute,
                                     Element::kZeroSecond, Element::kYear};
        return make(kZero[layout[i + 1] - '1'], 2);
      }
      if (is("002")) return make(Element::kZeroYearDay, 3);
      break;
    case '1':
      if (is("15")) return make(Element::kHour, 2);
      // Any other '1' is the month number, so a bare 1 in a layout never prints as itself; the
      // same holds for 2, 3, 4 and 5 below.
      return make(Element::kNumMonth, 1);
    case '2':
      if (is("2006")) return make(Element::kLongYear, 4);
      return make(Element::kDay, 1);
    case '_':
      // "_2006" is a literal underscore followed by the year.
      if (is("_2") && !is("_2006")) return make(Element::kUnderDay, 2);
      if (is("__2")) return make(Element::kUnderYearDay, 3);
      break;
    case '3':
      return make(Element::kHour12, 1);
    case '4':
      return make(Element::kMinute, 1);
    case '5':
      return make(Element::kSecond, 1);
    case 'P':
      if (is("PM")) return make(Element::kPM, 2);
      break;
    case 'p':
      if (is("pm")) return make(Element::kpm, 2);
      break;
    case '-':
    case 'Z':
      if (auto zone = ZoneToken(layout, i, layout[i] == 'Z')) return *zone;
      break;
    case '.':
    case ',':
      // A '.' or ',' begins a fraction only when a run of all-0 or all-9 digits follows; a run of
      // 0s keeps trailing zeros, a run of 9s drops them.
      if (i + 1 < layout.size() && (layout[i + 1] == '0' || layout[i + 1] == '9')) {
        const char digit = layout[i + 1];
        std::size_t j = i + 1;
        while (j < layout.size() && layout[j] == digit) ++j;
        // Only a run of digits that ends here is a fraction.
        if (!IsDigit(layout, j)) {
          Token token{.element = Element::kFraction, .length = j - i};
          token.separator = layout[i];
          // Width counts only the digits: ".000" has length 4 and width 3.
          token.width = static_cast<int>(j - i - 1);
          token.trim = digit == '9';
          return token;
        }
      }
      break;
  }
  return Token{};
}

// Writes the abbreviation for kTZ when localtime gave one, "Z" for a zulu form at offset 0, and
// otherwise a sign with zero-padded hours, minutes and seconds as the token picks. With no
// abbreviation, kTZ falls back to the "-0700" shape.
void AppendZone(std::string& out, const Token& token, long offset, std::string_view name) {
  if (token.element == Element::kTZ && !name.empty()) {
    out.append(name);
    return;
  }
  if (token.zulu && offset == 0) {
    out.push_back('Z');
    return;
  }
  // The offset is in seconds east of UTC. For 19800: 19800/3600 = 5 gives "05" and 19800/60%60 =
  // 30 gives "30", so "+0530", or "+05:30" with colons.
  long seconds = offset;
  out.push_back(seconds < 0 ? '-' : '+');
  if (seconds < 0) seconds = -seconds;
  fmt::format_to(std::back_inserter(out), "{:02}", seconds / 3600);
  if (token.element == Element::kTZ || token.minutes) {
    if (token.colon) out.push_back(':');
    fmt::format_to(std::back_inserter(out), "{:02}", seconds / 60 % 60);
  }
  if (token.seconds) {
    if (token.colon) out.push_back(':');
    fmt::format_to(std::back_inserter(out), "{:02}", seconds % 60);
  }
}

void AppendFraction(std::string& out, const Token& token, std::int64_t nanos) {
  char digits[9];
  // Fills nine digits right to left from the nanoseconds, which lie in [0, 1e9); 5 ns gives
  // "000000005".
  for (int k = 8; k >= 0; --k, nanos /= 10) digits[k] = static_cast<char>('0' + nanos % 10);
  int width = token.width > 9 ? 9 : token.width;
  // Trimmed fractions drop trailing zeros, and the separator too if nothing is left. 120000000 ns
  // with width 9 gives ".12", and 0 ns gives nothing.
  if (token.trim) {
    while (width > 0 && digits[width - 1] == '0') --width;
    if (width == 0) return;
  }
  out.push_back(token.separator);
  out.append(digits, static_cast<std::size_t>(width));
}

}  // namespace

void AppendTime(std::string& out, logger::TimePoint time, std::string_view layout) {
  using namespace std::chrono;
  // The nanosecond count since the epoch, split into whole seconds for localtime_r and a remainder
  // for fractions.
  const auto since = duration_cast<nanoseconds>(time.time_since_epoch());
  // floor rounds down even before the epoch, so the remainder stays in [0, 1e9) nanoseconds.
  const auto whole = floor<seconds>(since);
  const std::int64_t nanos = (since - whole).count();
  const std::time_t clock = static_cast<std::time_t>(whole.count());
  std::tm tm{};
  ::localtime_r(&clock, &tm);
  // tm_zone and tm_gmtoff come from localtime_r; a null name becomes empty, which makes kTZ print
  // the numeric offset.
  const std::string_view zone_name = tm.tm_zone != nullptr ? tm.tm_zone : "";
  const auto two = [&](int value) { fmt::format_to(std::back_inserter(out), "{:02}", value); };
  const auto plain = [&](int value) { fmt::format_to(std::back_inserter(out), "{}", value); };
  // Hours 0 and 12 both show as 12, and 13 shows as 1.
  const int hour12 = tm.tm_hour % 12 == 0 ? 12 : tm.tm_hour % 12;

  // i advances by each token's length, so every layout character is consumed exactly once.
  for (std::size_t i = 0; i < layout.size();) {
    const Token token = Next(layout, i);
    switch (token.element) {
      case Element::kLiteral:
        // A literal copies the one layout character at i.
        out.push_back(layout[i]);
        break;
      case Element::kLongMonth:
        out.append(kMonths[tm.tm_mon]);
        break;
      case Element::kMonth:
        out.append(kMonths[tm.tm_mon].substr(0, 3));
        break;
      case Element::kNumMonth:
        plain(tm.tm_mon + 1);
        break;
      case Element::kZeroMonth:
        two(tm.tm_mon + 1);
        break;
      case Element::kLongWeekDay:
        out.append(kDays[tm.tm_wday]);
        break;
      case Element::kWeekDay:
        out.append(kDays[tm.tm_wday].substr(0, 3));
        break;
      case Element::kDay:
        plain(tm.tm_mday);
        break;
      case Element::kUnderDay:
        fmt::format_to(std::back_inserter(out), "{:2}", tm.tm_mday);
        break;
      case Element::kZeroDay:
        two(tm.tm_mday);
        break;
      case Element::kUnderYearDay:
        // Day of the year, space-padded to three characters; tm_yday counts from 0, so 1 January
        // prints "  1".
        fmt::format_to(std::back_inserter(out), "{:3}", tm.tm_yday + 1);
        break;
      case Element::kZeroYearDay:
        fmt::format_to(std::back_inserter(out), "{:03}", tm.tm_yday + 1);
        break;
      case Element::kHour:
        two(tm.tm_hour);
        break;
      case Element::kHour12:
        plain(hour12);
        break;
      case Element::kZeroHour12:
        two(hour12);
        break;
      case Element::kMinute:
        plain(tm.tm_min);
        break;
      case Element::kZeroMinute:
        two(tm.tm_min);
        break;
      case Element::kSecond:
        plain(tm.tm_sec);
        break;
      case Element::kZeroSecond:
        two(tm.tm_sec);
        break;
      case Element::kLongYear:
        fmt::format_to(std::back_inserter(out), "{:04}", tm.tm_year + 1900);
        break;
      case Element::kYear:
        // Two-digit year: 2024 gives "24" and 2005 gives "05".
        two((tm.tm_year + 1900) % 100);
        break;
      case Element::kPM:
        out.append(tm.tm_hour >= 12 ? "PM" : "AM");
        break;
      case Element::kpm:
        out.append(tm.tm_hour >= 12 ? "pm" : "am");
        break;
      case Element::kTZ:
      case Element::kNumTZ:
        // Both zone elements go through AppendZone, which tells them apart by token.element.
        AppendZone(out, token, tm.tm_gmtoff, zone_name);
        break;
      case Element::kFraction:
        AppendFraction(out, token, nanos);
        break;
    }
    i += token.length;
  }
}

// The same rendering, into a fresh string.
std::string FormatTime(logger::TimePoint time, std::string_view layout) {
  std::string out;
  AppendTime(out, time, layout);
  return out;
}

}  // namespace formatter
