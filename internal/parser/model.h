// One reading of the packet filter's rule set: tables, chains with their policy counters, rules.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "internal/parser/arena.h"

namespace parser {

struct Rule {
  std::string_view RuleSpec;  // e.g. "-i lo -j ACCEPT"; the chain selection is not part of it
  std::uint64_t Packets = 0;
  std::uint64_t Bytes = 0;

  bool operator==(const Rule&) const = default;
};

struct Chain {
  std::string_view Name;
  // "ACCEPT", "DROP", "REJECT" or "-"; empty only for a chain that no chain line declared.
  std::string_view Policy;
  std::uint64_t Packets = 0;  // counted against the default policy
  std::uint64_t Bytes = 0;
  std::vector<Rule> Rules;  // in the order of their lines
};

// Chains in no particular order: whoever needs an order builds it.
using ChainMap = std::unordered_map<std::string_view, Chain>;

struct Table {
  std::string Name;
  ChainMap Chains;
};

// The texts the views above point to live in `Text`; a Tables value can be moved but not copied,
// and its views stay valid for as long as it lives.
struct Tables {
  std::map<std::string, Table, std::less<>> ByName;
  TextArena Text;
};

}  // namespace parser
