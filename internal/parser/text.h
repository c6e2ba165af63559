// Byte-level text helpers of the dump reader: white space as Unicode defines it, fields, counters.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace parser {

namespace detail {

// 1: an ASCII space character; 2: a lead byte that may start a multi-byte space; 0: neither.
inline constexpr std::array<std::uint8_t, 256> kSpaceClass = [] {
  std::array<std::uint8_t, 256> table{};
  for (unsigned char c : {'\t', '\n', '\v', '\f', '\r', ' '}) table[c] = 1;
  for (unsigned char c : {0xC2, 0xE1, 0xE2, 0xE3}) table[c] = 2;
  return table;
}();

std::size_t MultiByteSpaceAt(const unsigned char* p, std::size_t left);

}  // namespace detail

// Length in bytes of the white-space character that starts at `p` (Unicode White_Space, UTF-8
// encoded, as the dump's own tools split fields), or 0 when the text there is no white space.
inline std::size_t SpaceAt(const char* p, const char* end) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  std::uint8_t kind = detail::kSpaceClass[*u];
  if (kind <= 1) return kind;
  return detail::MultiByteSpaceAt(u, static_cast<std::size_t>(end - p));
}

// The text without white space at either end.
std::string_view TrimSpace(std::string_view text);

// Calls `on_field` with each run of non-space characters, in order.
template <typename F>
void ForEachField(std::string_view text, F&& on_field) {
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    std::size_t n;
    while (p < end && (n = SpaceAt(p, end)) != 0) p += n;
    if (p == end) return;
    const char* start = p;
    while (p < end && SpaceAt(p, end) == 0) ++p;
    on_field(std::string_view(start, static_cast<std::size_t>(p - start)));
  }
}

// "[packets:bytes]" with optional brackets; absent when either number cannot be read.
std::optional<std::pair<std::uint64_t, std::uint64_t>> ParseCounters(std::string_view text);

// Unsigned decimal digits; a value beyond 64 bits reads as the largest one.
std::uint64_t ParseSaturating(std::string_view digits);

}  // namespace parser
