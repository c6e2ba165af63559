/*
 * Finds white space byte by byte for the dump reader and reads the numbers of counter fields.
 * SpaceAt, in the header, looks up the first byte in kSpaceClass and calls MultiByteSpaceAt only
 * when that byte may begin a longer space. spaceBefore runs the same test backwards, so TrimSpace
 * can cut whole characters from both ends. ParseCounters strips brackets, splits at the single
 * colon and reads a leading number from each trimmed half.
 */
#include "internal/parser/text.h"

#include <array>
#include <limits>

namespace parser {

// `left` is how many bytes remain from `p`, and each byte is read only after it is known to exist,
// so a sequence cut short at the end of the text gives 0 and is never read past.
std::size_t detail::MultiByteSpaceAt(const unsigned char* p, std::size_t left) {
  if (left >= 2 && p[0] == 0xC2 && (p[1] == 0x85 || p[1] == 0xA0)) return 2;  // NEL, NBSP
  if (left < 3) return 0;
  if (p[0] == 0xE1) return p[1] == 0x9A && p[2] == 0x80 ? 3 : 0;  // U+1680
  if (p[0] == 0xE3) return p[1] == 0x80 && p[2] == 0x80 ? 3 : 0;  // U+3000
  if (p[0] != 0xE2) return 0;
  if (p[1] == 0x80) {
    // U+2000..U+200A, U+2028, U+2029, U+202F
    return (p[2] >= 0x80 && p[2] <= 0x8A) || p[2] == 0xA8 || p[2] == 0xA9 || p[2] == 0xAF ? 3 : 0;
  }
  return p[1] == 0x81 && p[2] == 0x9F ? 3 : 0;  // U+205F
}

namespace {

// Length of the white-space character that ends just before `end`, or 0.
std::size_t spaceBefore(const char* begin, const char* end) {
  // Callers must pass begin < end: the byte just before `end` is read unconditionally.
  const auto* e = reinterpret_cast<const unsigned char*>(end);
  std::size_t size = static_cast<std::size_t>(end - begin);
  if (detail::kSpaceClass[e[-1]] == 1) return 1;
  // A plain ASCII byte that is not a space cannot end any multi-byte character, so the search
  // stops here.
  if (e[-1] < 0x80) return 0;
  // UTF-8 synchronises on lead bytes, so a space encoding at the very end is that character.
  if (size >= 2 && detail::MultiByteSpaceAt(e - 2, 2) == 2) return 2;
  if (size >= 3 && detail::MultiByteSpaceAt(e - 3, 3) == 3) return 3;
  return 0;
}

// Reads digits from the start and stops at the first non-digit, so "12abc" reads 12; unlike
// ParseSaturating it gives no value on overflow, which makes ParseCounters reject the whole field.
std::optional<std::uint64_t> parseLeadingNumber(std::string_view text) {
  if (text.empty() || text[0] < '0' || text[0] > '9') return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // value * 10 + digit still fits exactly when value <= (max - digit) / 10; a value of
    // 1844674407370955161 still takes a 5, giving the maximum, but a 6 fails.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

// An all-space text leaves `begin` at `end`, so the result is an empty view at the end of the
// input.
std::string_view TrimSpace(std::string_view text) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  std::size_t n;
  while (begin < end && (n = SpaceAt(begin, end)) != 0) begin += n;
  while (begin < end && (n = spaceBefore(begin, end)) != 0) end -= n;
  return std::string_view(begin, static_cast<std::size_t>(end - begin));
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> ParseCounters(std::string_view text) {
  // Brackets are stripped at both ends in any number, so "[[5:10]]" and "5:10" read alike; a text
  // of brackets only gives no counters.
  std::size_t first = text.find_first_not_of("[]");
  if (first == std::string_view::npos) return std::nullopt;
  text = text.substr(first, text.find_last_not_of("[]") - first + 1);
  std::size_t colon = text.find(':');
  // Exactly one colon is required: "1:2:3" and "12" both read as no counters.
  if (colon == std::string_view::npos || text.find(':', colon + 1) != std::string_view::npos) {
    return std::nullopt;
  }
  // Each half is trimmed first, so "[ 5 : 10 ]" gives packets 5 and bytes 10.
  std::optional<std::uint64_t> packets = parseLeadingNumber(TrimSpace(text.substr(0, colon)));
  std::optional<std::uint64_t> bytes = parseLeadingNumber(TrimSpace(text.substr(colon + 1)));
  if (!packets || !bytes) return std::nullopt;
  return std::pair{*packets, *bytes};
}

// Returns the maximum at the first step that would overflow, so any longer run of digits also
// reads as the maximum; an empty text reads 0.
std::uint64_t ParseSaturating(std::string_view digits) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  for (char c : digits) {
    std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (value > (kMax - digit) / 10) return kMax;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace parser
