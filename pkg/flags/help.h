// The help screen, its long form and the manual page.
#pragma once

#include <string>

#include "pkg/flags/application.h"

namespace flags {

// The help screen for a line width of `width` columns.
std::string Usage(const Application& app, int width);

// The help screen with the hidden built-in options listed too.
std::string LongUsage(const Application& app, int width);

// A manual page in roff (man(7)) format.
std::string ManPage(const Application& app);

// Columns for help written to `fd`: $COLUMNS when it is a whole number, else the width of the
// terminal on `fd`, else 80.
int HelpWidth(int fd);

}  // namespace flags
