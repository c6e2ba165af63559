// A whole-text picture of a parsed model, chains sorted by name, for golden comparisons.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "internal/parser/model.h"

namespace parser_test {

// Tables come out in ByName's own iteration order, each with its key and stored Name. Chains are
// sorted by Name through pointers, so the text does not depend on map order, while rules keep
// their stored order. Each chain line gives the policy and packets:bytes.
inline std::string Render(const parser::Tables& tables) {
  std::string out;
  for (const auto& [key, table] : tables.ByName) {
    out += fmt::format("table {} (name {})\n", key, table.Name);
    std::vector<const parser::Chain*> chains;
    for (const auto& [name, chain] : table.Chains) chains.push_back(&chain);
    std::sort(chains.begin(), chains.end(),
              [](const auto* a, const auto* b) { return a->Name < b->Name; });
    for (const parser::Chain* chain : chains) {
      out += fmt::format("  chain {} {} {}:{}\n", chain->Name, chain->Policy, chain->Packets,
                         chain->Bytes);
      for (const parser::Rule& rule : chain->Rules) {
        out += fmt::format("    [{}] {}:{}\n", rule.RuleSpec, rule.Packets, rule.Bytes);
      }
    }
  }
  return out;
}

}  // namespace parser_test
