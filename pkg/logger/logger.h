// The process-wide leveled logger: one threshold read atomically, one lock around
// format-and-write, a replaceable output and formatter, and caller reporting.
#pragma once

#include <atomic>
#include <cstddef>
#include <expected>
#include <memory>
#include <mutex>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "pkg/errors/error.h"
#include "pkg/logger/entry.h"

namespace logger {

class Formatter {
 public:
  virtual ~Formatter() = default;
  // Appends the bytes of one message to `out`.
  virtual errors::Status Format(const Entry& entry, std::string& out) = 0;
};

class Output {
 public:
  virtual ~Output() = default;
  // Writes all bytes in one call; returns how many were written.
  virtual std::expected<std::size_t, errors::Error> Write(std::string_view bytes) = 0;
};

class Logger {
 public:
  Logger();

  bool Enabled(Level level) const {
    return static_cast<int>(level) <= level_.load(std::memory_order_relaxed);
  }
  Level GetLevel() const { return static_cast<Level>(level_.load(std::memory_order_relaxed)); }
  void SetLevel(Level level) { level_.store(static_cast<int>(level), std::memory_order_relaxed); }
  void SetOutput(std::unique_ptr<Output> output);
  void SetFormatter(std::unique_ptr<Formatter> formatter);
  void SetReportCaller(bool on);

  // Formats and writes one message under the lock. Failures go to stderr, never to the caller.
  void Write(Level level, std::string_view message, const Fields& fields,
             const std::source_location& where);

 private:
  std::atomic<int> level_;
  std::mutex mu_;
  std::unique_ptr<Output> output_;
  std::unique_ptr<Formatter> formatter_;
  bool report_caller_ = false;
  std::string buffer_;
};

// The process logger.
Logger& StandardLogger();

// A format text together with the place of the log statement that gave it.
template <typename... Args>
struct LocatedFormat {
  template <typename Text>
  consteval LocatedFormat(const Text& text,
                          std::source_location where = std::source_location::current())
      : format(text), where(where) {}
  fmt::format_string<Args...> format;
  std::source_location where;
};

template <typename... Args>
using Format = LocatedFormat<std::type_identity_t<Args>...>;

namespace detail {
template <typename... Args>
void Log(Level level, const Fields& fields, const Format<Args...>& format, Args&&... args) {
  Logger& logger = StandardLogger();
  if (!logger.Enabled(level)) return;  // a dropped message costs no formatting
  fmt::memory_buffer text;
  fmt::format_to(std::back_inserter(text), format.format, std::forward<Args>(args)...);
  logger.Write(level, std::string_view(text.data(), text.size()), fields, format.where);
}
const Fields& NoFields();
}  // namespace detail

template <typename... Args>
void Errorf(Format<Args...> format, Args&&... args) {
  detail::Log(Level::kError, detail::NoFields(), format, std::forward<Args>(args)...);
}
template <typename... Args>
void Warnf(Format<Args...> format, Args&&... args) {
  detail::Log(Level::kWarning, detail::NoFields(), format, std::forward<Args>(args)...);
}
template <typename... Args>
void Infof(Format<Args...> format, Args&&... args) {
  detail::Log(Level::kInfo, detail::NoFields(), format, std::forward<Args>(args)...);
}
template <typename... Args>
void Debugf(Format<Args...> format, Args&&... args) {
  detail::Log(Level::kDebug, detail::NoFields(), format, std::forward<Args>(args)...);
}
// Printing with a format logs at info level.
template <typename... Args>
void Printf(Format<Args...> format, Args&&... args) {
  detail::Log(Level::kInfo, detail::NoFields(), format, std::forward<Args>(args)...);
}

// Fields that travel with one message: WithFields({{"method", "GET"}}).Errorf("...").
class FieldLogger {
 public:
  explicit FieldLogger(Fields fields) : fields_(std::move(fields)) {}
  template <typename... Args>
  void Errorf(Format<Args...> format, Args&&... args) const {
    detail::Log(Level::kError, fields_, format, std::forward<Args>(args)...);
  }
  template <typename... Args>
  void Warnf(Format<Args...> format, Args&&... args) const {
    detail::Log(Level::kWarning, fields_, format, std::forward<Args>(args)...);
  }
  template <typename... Args>
  void Infof(Format<Args...> format, Args&&... args) const {
    detail::Log(Level::kInfo, fields_, format, std::forward<Args>(args)...);
  }
  template <typename... Args>
  void Debugf(Format<Args...> format, Args&&... args) const {
    detail::Log(Level::kDebug, fields_, format, std::forward<Args>(args)...);
  }

 private:
  Fields fields_;
};

inline FieldLogger WithFields(Fields fields) {
  return FieldLogger(std::move(fields));
}

// Start-up phase: threshold info, the plain text form on stderr, no timestamps.
void InitDefaultLog();

}  // namespace logger
