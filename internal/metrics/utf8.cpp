/*
 * Checks and repairs UTF-8 under the strict rules: validLength accepts one well-formed character
 * or rejects it, ValidUtf8 adds an eight-byte ASCII fast path, and ToValidUtf8 replaces each run
 * of rejected bytes with one U+FFFD.
 */
#include "internal/metrics/utf8.h"

#include <cstdint>
#include <cstring>

namespace metrics {
namespace {

bool isContinuation(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

// Length of the well-formed character at text[i] (no overlong forms, no surrogates, nothing
// above U+10FFFF), or 0.
std::size_t validLength(std::string_view text, std::size_t i) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + i;
  std::size_t left = text.size() - i;
  unsigned char c = p[0];
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return left >= 2 && isContinuation(p[1]) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (left < 3 || !isContinuation(p[2])) return 0;
    // E0 needs a second byte from A0 to shut out overlong forms, ED one up to 9F to shut out
    // surrogates; either range also makes that byte a continuation byte.
    unsigned char lo = c == 0xE0 ? 0xA0 : 0x80;
    unsigned char hi = c == 0xED ? 0x9F : 0xBF;
    return p[1] >= lo && p[1] <= hi ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (left < 4 || !isContinuation(p[2]) || !isContinuation(p[3])) return 0;
    // F0 from 90 rules out overlong forms, F4 up to 8F stops at U+10FFFF.
    unsigned char lo = c == 0xF0 ? 0x90 : 0x80;
    unsigned char hi = c == 0xF4 ? 0x8F : 0xBF;
    return p[1] >= lo && p[1] <= hi ? 4 : 0;
  }
  return 0;
}

}  // namespace

bool ValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    // Rule texts are ASCII nearly always: check eight bytes at a time while they are.
    if (i + 8 <= text.size()) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + i, 8);
      if ((word & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    std::size_t n = validLength(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string ToValidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  bool in_invalid_run = false;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = validLength(text, i);
    if (n == 0) {
      // Example: bytes E2 82 then "A" give U+FFFD then "A", since both bytes are rejected within
      // one run.
      if (!in_invalid_run) out += "\xEF\xBF\xBD";
      in_invalid_run = true;
      ++i;
      continue;
    }
    in_invalid_run = false;
    out.append(text.substr(i, n));
    i += n;
  }
  return out;
}

}  // namespace metrics
