#include "internal/parser/sys_error.h"

#include <cctype>
#include <cstring>
#include <string>

namespace parser {

std::string ErrnoText(int error_number) {
  char buffer[256];
  // The GNU strerror_r may return a static text instead of filling the buffer.
  std::string text = ::strerror_r(error_number, buffer, sizeof buffer);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

errors::Error SysError(std::string_view call, int error_number) {
  return errors::Errorf("{}: {}", call, ErrnoText(error_number));
}

}  // namespace parser
