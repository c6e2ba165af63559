// Label values must be UTF-8; texts from the rule set need not be.
#pragma once

#include <string>
#include <string_view>

namespace metrics {

bool ValidUtf8(std::string_view text);

// Each run of bytes that are not UTF-8 becomes one U+FFFD; valid characters are kept.
std::string ToValidUtf8(std::string_view text);

}  // namespace metrics
