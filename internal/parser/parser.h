// The parser of the dump that "iptables-save -c" writes: all or nothing, in one pass.
#pragma once

#include <expected>
#include <string_view>
#include <variant>

#include "internal/parser/model.h"
#include "internal/parser/parse_error.h"
#include "internal/parser/reader.h"
#include "pkg/errors/error.h"

namespace parser {

// Why a parse gave no tables: the first content problem, or the reader's own error.
using ParseFailure = std::variant<ParseError, errors::Error>;

// The whole stream is read, every line handled; the result is the complete model, or the first
// content problem met, or a read failure (which stops the parse at once). A final line without
// a newline is ignored.
std::expected<Tables, ParseFailure> ParseDump(Reader& reader);
std::expected<Tables, ParseFailure> ParseDump(std::string_view dump);

// The same, with a content problem turned into its text form.
std::expected<Tables, errors::Error> ParseIptablesSave(Reader& reader);
std::expected<Tables, errors::Error> ParseIptablesSave(std::string_view dump);

errors::Error FailureError(const ParseFailure& failure);

}  // namespace parser
