// Where the process logger writes in the start-up phase, and the routine that prints a text on
// stdout and logs it.
#pragma once

#include <cstddef>
#include <expected>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "pkg/errors/error.h"
#include "pkg/logger/logger.h"

namespace logger {

// The standard error stream, one write call per message.
class StderrOutput : public Output {
 public:
  std::expected<std::size_t, errors::Error> Write(std::string_view bytes) override;
};

namespace detail {
void LogOutputText(std::string_view text);
}  // namespace detail

// Writes the formatted text to stdout unchanged (no line end added), then logs it at info level.
// The caller the log line names is this routine, not the statement that called it.
template <typename... Args>
void LogOutput(fmt::format_string<Args...> format, Args&&... args) {
  fmt::memory_buffer text;
  fmt::format_to(std::back_inserter(text), format, std::forward<Args>(args)...);
  detail::LogOutputText(std::string_view(text.data(), text.size()));
}

}  // namespace logger
