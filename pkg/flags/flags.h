// The process command line: options registered at start-up by the directories that own them,
// parsed once during set-up.
#pragma once

namespace flags {

// Keeps the process arguments for ParseCommandLine; called by main.
void SetArguments(int argc, char** argv);

// Parses the kept arguments. Returns only when the command line is valid and asks for no
// built-in action; otherwise prints the help screen or the error line and ends the process.
void ParseCommandLine();

}  // namespace flags
