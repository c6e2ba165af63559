// Splits the text of one rule line into its chain, its counters and its rule text.
#pragma once

#include <cstdint>
#include <string_view>

namespace parser {

struct RuleTokens {
  std::string_view Chain;  // from "-A"/"--append"; the last selection wins; empty when none
  std::uint64_t Packets = 0;
  std::uint64_t Bytes = 0;
  bool HasCounters = false;
  std::string_view Text;  // the rule text, inside the caller's buffer
};

// Reads the fields of `line` in order. The rule text is written to `out`, which must have room
// for line.size() bytes: the kept fields joined by single blanks, counter fields and the chain
// selection left out, a leading "-A" cut off. Arguments written after the chain name keep their
// place, so "-A INPUT ! -s 10.0.0.0/8" reads "! -s 10.0.0.0/8" and never the opposite rule.
RuleTokens TokenizeRule(std::string_view line, char* out, std::uint64_t packets,
                        std::uint64_t bytes, bool has_counters);

}  // namespace parser
