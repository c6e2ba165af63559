/*
 * Builds the error texts that operators see for failed file-system calls: the operation, then one
 * or two paths, then the system's errno text with its first letter lowered.
 */
#include "pkg/logger/oserror.h"

#include <cctype>
#include <cstring>

#include <fmt/format.h>

namespace logger {

std::string ErrnoText(int error_number) {
  char buffer[256];
  std::string text = ::strerror_r(error_number, buffer, sizeof buffer);
  // Only the first letter changes: "No such file or directory" becomes "no such file or
  // directory".
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

errors::Error PathError(std::string_view op, std::string_view path, int error_number) {
  return errors::Error(fmt::format("{} {}: {}", op, path, ErrnoText(error_number)));
}

errors::Error LinkError(std::string_view op, std::string_view from, std::string_view to,
                        int error_number) {
  return errors::Error(fmt::format("{} {} {}: {}", op, from, to, ErrnoText(error_number)));
}

}  // namespace logger
