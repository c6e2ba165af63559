#include "internal/parser/ruleparser.h"

#include <cstring>

#include "internal/parser/text.h"

namespace parser {

RuleTokens TokenizeRule(std::string_view line, char* out, std::uint64_t packets,
                        std::uint64_t bytes, bool has_counters) {
  RuleTokens result;
  result.Packets = packets;
  result.Bytes = bytes;
  result.HasCounters = has_counters;
  char* write = out;
  auto append = [&](std::string_view field) {
    if (write != out) *write++ = ' ';
    std::memcpy(write, field.data(), field.size());
    write += field.size();
  };

  // The open option. Only a chain selection is held back: it disappears with its chain name,
  // and enters the text by itself only when no chain name follows it.
  std::string_view selection;
  bool selecting = false;
  bool chain_taken = false;
  auto close = [&] {
    if (selecting && !chain_taken) append(selection);
  };

  ForEachField(line, [&](std::string_view field) {
    if (field[0] == '[') {
      auto counters = ParseCounters(field);
      result.Packets = counters ? counters->first : 0;
      result.Bytes = counters ? counters->second : 0;
      result.HasCounters = counters.has_value();
      return;
    }
    if (field[0] == '-') {
      close();
      selecting = field == "-A" || field == "--append";
      chain_taken = false;
      selection = field;
      if (!selecting) append(field);
      return;
    }
    if (selecting && !chain_taken) {
      result.Chain = field;
      chain_taken = true;
      return;
    }
    append(field);
  });
  close();

  std::string_view text(out, static_cast<std::size_t>(write - out));
  if (text.starts_with("-A")) text.remove_prefix(2);
  result.Text = text;
  return result;
}

}  // namespace parser
