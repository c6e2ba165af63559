// Shell completion: candidates for a partly typed command line, and the bash and zsh scripts
// that ask the program for them.
#pragma once

#include <span>
#include <string>

#include "pkg/flags/application.h"

namespace flags {

// One candidate per line for the last of `words` (the words after the program path, the one
// being completed last). An option word gets every option that is not hidden, in its long form;
// the value of an option gets nothing, so that the shell offers file names.
std::string Completions(const Application& app, std::span<const std::string> words);

// Scripts that complete the program's options by calling it with --completion-bash.
std::string BashCompletionScript(const Application& app);
std::string ZshCompletionScript(const Application& app);

}  // namespace flags
