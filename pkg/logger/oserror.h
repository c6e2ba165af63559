// Error texts for failed file-system calls, worded the way operators know them from Go services:
// "open /var/log/exporter.log: permission denied".
#pragma once

#include <string>
#include <string_view>

#include "pkg/errors/error.h"

namespace logger {

// The system's text for an errno value, starting lower-case: "no such file or directory".
std::string ErrnoText(int error_number);

// "<op> <path>: <errno text>".
errors::Error PathError(std::string_view op, std::string_view path, int error_number);

// "rename <from> <to>: <errno text>".
errors::Error LinkError(std::string_view op, std::string_view from, std::string_view to,
                        int error_number);

}  // namespace logger
