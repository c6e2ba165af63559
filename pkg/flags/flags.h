// The process command line: options registered at start-up by the directories that own them,
// parsed once during set-up.
#pragma once

#include <string>
#include <string_view>

#include "pkg/flags/application.h"

namespace flags {

// The process-wide option set, named after the program until SetArguments renames it.
Application& CommandLine();

// Keeps the process arguments for ParseCommandLine and names the application after the last
// element of the invoked path; called by main.
void SetArguments(int argc, char** argv);

// Parses the kept arguments. Returns only when the command line is valid and asks for no
// built-in action; otherwise prints the help screen or the error line and ends the process.
void ParseCommandLine();

// The last element of a path: "/usr/bin/fwtally" gives "fwtally".
std::string BaseName(std::string_view path);

}  // namespace flags
