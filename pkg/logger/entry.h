// The message the process logger hands to its formatter, and the level table.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "pkg/errors/error.h"

namespace logger {

enum class Level : int {
  kPanic = 0,
  kFatal = 1,
  kError = 2,
  kWarning = 3,
  kInfo = 4,
  kDebug = 5,
  kTrace = 6,
};

// "panic" ... "trace"; "unknown" for a number outside the table.
inline std::string_view LevelName(Level level) {
  switch (level) {
    case Level::kPanic:
      return "panic";
    case Level::kFatal:
      return "fatal";
    case Level::kError:
      return "error";
    case Level::kWarning:
      return "warning";
    case Level::kInfo:
      return "info";
    case Level::kDebug:
      return "debug";
    case Level::kTrace:
      return "trace";
  }
  return "unknown";
}

using TimePoint = std::chrono::system_clock::time_point;

// A field value keeps its kind: the line formatter prints only texts, times, flags and signed
// machine-word integers and leaves every other kind out.
using FieldValue =
    std::variant<std::string, TimePoint, bool, std::int64_t, std::uint64_t, double, errors::Error>;
using Field = std::pair<std::string, FieldValue>;
using Fields = std::vector<Field>;

struct Caller {
  std::string_view file;
  std::uint_least32_t line = 0;
  std::string_view function;
};

struct Entry {
  TimePoint time;
  Level level = Level::kInfo;
  std::string_view message;
  const Fields* fields = nullptr;  // never null when handed to a formatter
  std::optional<Caller> caller;
};

}  // namespace logger
