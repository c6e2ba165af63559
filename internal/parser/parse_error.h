// A content problem of a dump: what was wrong, where, and the text that was refused.
#pragma once

#include <cstdint>
#include <string>

#include "pkg/errors/error.h"

namespace parser {

struct ParseError {
  std::string Message;
  std::int64_t LineNumber = 0;  // from 1; 0 for problems found when a table section is closed
  std::string LineText;
  std::string Table;
  std::string Chain;

  // "Error in table '<table>', chain '<chain>' at line <n>: <message> (content: <text>)".
  std::string Error() const;
  errors::Error AsError() const { return errors::Error(Error()); }

  bool operator==(const ParseError&) const = default;
};

}  // namespace parser
