/*
 * Formats a parse error as one line giving table, chain, line number, message and content.
 */
#include "internal/parser/parse_error.h"

#include <fmt/format.h>

namespace parser {

std::string ParseError::Error() const {
  return fmt::format("Error in table '{}', chain '{}' at line {}: {} (content: {})", Table, Chain,
                     LineNumber, Message, LineText);
}

}  // namespace parser
