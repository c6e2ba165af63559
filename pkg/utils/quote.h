// Double-quoted text with backslash escapes, as error messages print a user's words.
#pragma once

#include <string>
#include <string_view>

namespace utils {

// "a\"b\n" style: printable characters stay, control characters and invalid UTF-8 are escaped.
std::string Quote(std::string_view text);

// `text` as one single-quoted POSIX shell word: it's -> 'it'\''s'.
std::string ShellQuote(std::string_view text);

}  // namespace utils
