// Error values for failed system calls, worded the way the service reports them everywhere.
#pragma once

#include <string_view>

#include "pkg/errors/error.h"

namespace parser {

// "<call>: <description>", e.g. "read: bad file descriptor".
errors::Error SysError(std::string_view call, int error_number);

// The lower-case description of an errno value, e.g. "no such file or directory".
std::string ErrnoText(int error_number);

}  // namespace parser
