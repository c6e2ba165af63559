/*
 * Escapes text for messages and for the shell. Quote decodes the input one UTF-8 sequence at a
 * time with DecodeRune. Each invalid byte is written as \xHH and skipped singly, controls and a
 * few invisible characters are escaped, and the rest is copied unchanged. ShellQuote wraps the raw
 * bytes in single quotes.
 */
#include "pkg/utils/quote.h"

#include <cstdint>

#include <fmt/format.h>

namespace utils {
namespace {

// Decodes one UTF-8 sequence at `text[i]`; returns its length, or 0 when it is invalid.
std::size_t DecodeRune(std::string_view text, std::size_t i, char32_t& rune) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  char32_t min = 0;
  if (lead < 0x80) {
    rune = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, rune = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, rune = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, rune = lead & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(k) & 0xC0) != 0x80) return 0;
    rune = (rune << 6) | (byte(k) & 0x3F);
  }
  // Values below the minimum for the length are overlong; these, values past U+10FFFF and
  // surrogates all return 0, so Quote escapes their bytes one by one.
  if (rune < min || rune > 0x10FFFF || (rune >= 0xD800 && rune <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

std::string Quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (std::size_t i = 0; i < text.size();) {
    char32_t rune = 0;
    const std::size_t length = DecodeRune(text, i, rune);
    if (length == 0) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[i]));
      ++i;
      continue;
    }
    switch (rune) {
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      default:
        if (rune < 0x20 || rune == 0x7F) {
          out += fmt::format("\\x{:02x}", static_cast<unsigned>(rune));
        } else if ((rune >= 0x80 && rune < 0xA0) || rune == 0xAD || rune == 0xFEFF ||
                   rune == 0x2028 || rune == 0x2029) {
          out += fmt::format("\\u{:04x}", static_cast<unsigned>(rune));
        } else {
          out.append(text.substr(i, length));
        }
    }
    i += length;
  }
  out.push_back('"');
  return out;
}

std::string ShellQuote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      // A quote cannot stand inside single quotes, so the quoting is closed, an escaped quote
      // added and the quoting reopened.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

}  // namespace utils
