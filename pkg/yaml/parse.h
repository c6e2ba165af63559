// Reading YAML text with libyaml into a node tree.
#pragma once

#include <expected>
#include <string_view>

#include "pkg/errors/error.h"
#include "pkg/yaml/node.h"

namespace yaml {

// Nesting deeper than this is refused; no hand-written configuration comes near it.
inline constexpr int kMaxDepth = 1000;

// Reads the first document of `text` (later documents are not looked at). Syntax errors read
// "yaml: line N: <libyaml's description>", the line counted from 1.
std::expected<Document, errors::Error> Parse(std::string_view text);

}  // namespace yaml
