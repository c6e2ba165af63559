// Arguments files: a word "@path" stands for the lines of the file at path.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/errors/error.h"

namespace flags {

// One word per line, blanks kept, an empty line giving an empty word; lines that begin with "#"
// are skipped. A line end may be "\r\n". `path` is the word without its "@".
std::expected<std::vector<std::string>, errors::Error> ReadArgsFile(std::string_view path);

}  // namespace flags
