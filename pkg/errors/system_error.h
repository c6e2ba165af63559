// Error texts for failed system calls, worded the way operators know them from Go services:
// "open /var/log/exporter.log: permission denied", "read: bad file descriptor".
#pragma once

#include <string.h>

#include <string>
#include <string_view>

#include <fmt/format.h>

#include "pkg/errors/error.h"

namespace errors {

// The system's text for an errno value, starting lower-case: "no such file or directory".
inline std::string ErrnoText(int error_number) {
  char buffer[256];
  // The GNU strerror_r may return a static text instead of filling the buffer.
  std::string text = ::strerror_r(error_number, buffer, sizeof buffer);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] + 32);
  return text;
}

// "<call>: <errno text>".
inline Error SyscallError(std::string_view call, int error_number) {
  return Error(fmt::format("{}: {}", call, ErrnoText(error_number)));
}

// "<op> <path>: <errno text>".
inline Error PathError(std::string_view op, std::string_view path, int error_number) {
  return Error(fmt::format("{} {}: {}", op, path, ErrnoText(error_number)));
}

// "<op> <from> <to>: <errno text>".
inline Error LinkError(std::string_view op, std::string_view from, std::string_view to,
                       int error_number) {
  return Error(fmt::format("{} {} {}: {}", op, from, to, ErrnoText(error_number)));
}

}  // namespace errors
