// UTF-8 validity of label values.
#pragma once

#include <string_view>

namespace prom {

// True when `text` is well-formed UTF-8 (no surrogates, no overlong forms, nothing past U+10FFFF).
bool ValidUtf8(std::string_view text);

}  // namespace prom
