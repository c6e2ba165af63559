#include "formatter/formatter.h"

#include <cctype>
#include <charconv>

#include "formatter/timestamp.h"

namespace formatter {

const std::string_view kDefaultLogFormat =
    "[%levelname%] %time%  [%filename%:%lineno%]: %extends% %message%\n";

namespace {

constexpr std::string_view kExtends = "%extends%";

// Each placeholder changes only its first occurrence at or after `from`, so text inserted
// earlier (a message that mentions a placeholder) is left alone when it comes later.
std::size_t Find(const std::string& text, std::size_t from, std::string_view what) {
  return text.find(what.data(), from, what.size());
}

void ReplaceFirst(std::string& text, std::size_t from, std::string_view what,
                  std::string_view with) {
  const std::size_t at = Find(text, from, what);
  if (at != std::string::npos) text.replace(at, what.size(), with.data(), with.size());
}

std::string_view UpperLevelName(logger::Level level) {
  switch (level) {
    case logger::Level::kPanic:
      return "PANIC";
    case logger::Level::kFatal:
      return "FATAL";
    case logger::Level::kError:
      return "ERROR";
    case logger::Level::kWarning:
      return "WARNING";
    case logger::Level::kInfo:
      return "INFO";
    case logger::Level::kDebug:
      return "DEBUG";
    case logger::Level::kTrace:
      return "TRACE";
  }
  return "UNKNOWN";
}

// The text of a field of one of the four kinds the line shows; false for every other kind.
bool AppendFieldValue(std::string& out, const logger::FieldValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) {
    out.append(*text);
  } else if (const auto* time = std::get_if<logger::TimePoint>(&value)) {
    AppendTime(out, *time, kTimeString);
  } else if (const auto* flag = std::get_if<bool>(&value)) {
    out.append(*flag ? "true" : "false");
  } else if (const auto* number = std::get_if<std::int64_t>(&value)) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, *number).ptr;
    out.append(digits, end);
  } else {
    return false;
  }
  return true;
}

}  // namespace

errors::Status Formatter::Format(const logger::Entry& entry, std::string& out) {
  const std::size_t base = out.size();
  const std::string_view layout =
      LogFormat.empty() ? kDefaultLogFormat : std::string_view(LogFormat);
  // The time stamp is the first replacement, so it goes straight into place.
  constexpr std::string_view kTime = "%time%";
  if (const std::size_t at = layout.find(kTime); at != std::string_view::npos) {
    out.append(layout.substr(0, at));
    AppendTime(out, entry.time,
               TimestampFormat.empty() ? kRFC3339Nano : std::string_view(TimestampFormat));
    out.append(layout.substr(at + kTime.size()));
  } else {
    out.append(layout);
  }
  ReplaceFirst(out, base, "%message%", entry.message);
  ReplaceFirst(out, base, "%levelname%", UpperLevelName(entry.level));
  if (entry.caller) {
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, entry.caller->line).ptr;
    ReplaceFirst(out, base, "%lineno%", std::string_view(digits, end));
    ReplaceFirst(out, base, "%filename%", entry.caller->file);
  } else {
    ReplaceFirst(out, base, "[%filename%:%lineno%]", "");
  }
  // Each field takes the placeholder's place and pushes it behind itself.
  std::string piece;
  for (const logger::Field& field : *entry.fields) {
    piece.assign(field.first).push_back('=');
    if (!AppendFieldValue(piece, field.second)) continue;
    piece.push_back(' ');
    piece.append(kExtends);
    ReplaceFirst(out, base, kExtends, piece);
  }
  ReplaceFirst(out, base, kExtends, "");
  return std::nullopt;
}

}  // namespace formatter
