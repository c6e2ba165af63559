/*
 * Renders log entries as single key=value lines. Format decides once whether stderr is a terminal,
 * then sorts and de-duplicates the fields. It then writes either a coloured layout with a padded
 * message or a plain level=/msg= layout. Field values pass through ValueText, which maps each
 * variant alternative to text. AppendValue then quotes any text that has a character outside a
 * small unquoted set.
 */
#include "pkg/logger/text_formatter.h"

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "formatter/timestamp.h"
#include "pkg/utils/quote.h"

namespace logger {
namespace {

// Floating-point numbers as Go's %v prints them: shortest digits, exponent form when the
// exponent is below -4 or at least 6.
std::string FloatText(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  char buffer[64];
  // The shortest scientific form fixes the exponent. For example, 1234.5 gives "1.2345e+03",
  // exponent 3, so the fixed form "1234.5" is returned instead. 1e-05 has exponent -5 and keeps
  // "1e-05".
  const auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view scientific(buffer, static_cast<std::size_t>(end - buffer));
  // atoi reads the signed exponent after 'e', e.g. -5 from "1e-05".
  const int exponent = std::atoi(buffer + scientific.find('e') + 1);
  if (exponent < -4 || exponent >= 6) return std::string(scientific);
  const auto fixed = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  return std::string(buffer, fixed.ptr);
}

// An empty text has no character outside the set, so it is written bare.
bool NeedsQuoting(std::string_view text) {
  return !std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '/' || c == '@' || c == '^' || c == '+';
  });
}

void AppendValue(std::string& out, std::string_view text) {
  if (NeedsQuoting(text)) {
    out.append(utils::Quote(text));
  } else {
    out.append(text);
  }
}

int Colour(Level level) {
  // These are ANSI foreground colour codes: red for errors and worse, yellow for warnings, white
  // for debug and trace, and cyan for info and anything else.
  switch (level) {
    case Level::kPanic:
    case Level::kFatal:
    case Level::kError:
      return 31;
    case Level::kWarning:
      return 33;
    case Level::kDebug:
    case Level::kTrace:
      return 37;
    default:
      return 36;
  }
}

// Keys in sorted order; of two fields with one key the later wins, as in a map.
std::vector<const Field*> SortedFields(const Fields& fields) {
  std::vector<const Field*> sorted;
  sorted.reserve(fields.size());
  for (const Field& field : fields) sorted.push_back(&field);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Field* a, const Field* b) { return a->first < b->first; });
  std::vector<const Field*> unique;
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    // stable_sort keeps equal keys in input order, so skipping each entry whose successor has the
    // same key keeps the last one. For example, fields b, a1, a2 with keys a1 == a2 keep a2 and b.
    if (i + 1 < sorted.size() && sorted[i + 1]->first == sorted[i]->first) continue;
    unique.push_back(sorted[i]);
  }
  return unique;
}

// Characters, not bytes, count toward the padded width.
std::size_t CodePoints(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so a two-byte "é" counts
    // as 1.
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

}  // namespace

std::string ValueText(const FieldValue& value) {
  struct Visitor {
    std::string operator()(const std::string& text) const { return text; }
    std::string operator()(TimePoint time) const {
      return formatter::FormatTime(time, formatter::kTimeString);
    }
    std::string operator()(bool flag) const { return flag ? "true" : "false"; }
    std::string operator()(std::int64_t number) const { return std::to_string(number); }
    std::string operator()(std::uint64_t number) const { return std::to_string(number); }
    std::string operator()(double number) const { return FloatText(number); }
    std::string operator()(const errors::Error& error) const { return error.Message(); }
  };
  return std::visit(Visitor{}, value);
}

errors::Status TextFormatter::Format(const Entry& entry, std::string& out) {
  // terminal_ is filled only at the first call; tcgetattr succeeds only when stderr refers to a
  // terminal.
  if (!terminal_) {
    termios attributes;
    terminal_ = ::tcgetattr(STDERR_FILENO, &attributes) == 0;
  }
  const std::vector<const Field*> fields = SortedFields(*entry.fields);

  if (*terminal_) {
    const int colour = Colour(entry.level);
    // Takes up to four characters of the level name and upper-cases them, so the coloured tag has
    // at most four characters.
    std::string name(LevelName(entry.level).substr(0, 4));
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    std::string_view message = entry.message;
    // One trailing newline is dropped so the fields stay on the message's line.
    if (message.ends_with('\n')) message.remove_suffix(1);
    fmt::format_to(std::back_inserter(out), "\x1b[{}m{}\x1b[0m {}", colour, name, message);
    const std::size_t width = CodePoints(message);
    // A message under 44 characters is padded to 44, then one more space follows. For example, a
    // 10-character message gets 34 + 1 = 35 spaces.
    if (width < 44) out.append(44 - width, ' ');
    out.push_back(' ');
    for (const Field* field : fields) {
      fmt::format_to(std::back_inserter(out), " \x1b[{}m{}\x1b[0m=", colour, field->first);
      AppendValue(out, ValueText(field->second));
    }
    out.push_back('\n');
    return std::nullopt;
  }

  out.append("level=");
  AppendValue(out, LevelName(entry.level));
  // The plain form always writes level= but omits msg= when the message is empty.
  if (!entry.message.empty()) {
    out.append(" msg=");
    AppendValue(out, entry.message);
  }
  for (const Field* field : fields) {
    out.append(" ").append(field->first).append("=");
    AppendValue(out, ValueText(field->second));
  }
  out.push_back('\n');
  return std::nullopt;
}

}  // namespace logger
