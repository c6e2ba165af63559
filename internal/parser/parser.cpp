#include "internal/parser/parser.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "internal/parser/ruleparser.h"
#include "internal/parser/text.h"

namespace parser {
namespace {

// The read buffer starts small and doubles while reads fill it, up to the largest size (or
// further, for a line longer than that).
constexpr std::size_t kFirstRead = 64 * 1024;
constexpr std::size_t kReadSize = 1 << 20;

// White space as the line pattern "^\[(\d+):(\d+)\]\s+(-A\s+\S+.*)" knows it.
bool isPatternSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

struct CounterLine {
  std::uint64_t packets;
  std::uint64_t bytes;
  std::string_view rule;  // from "-A" to the end of the line
};

// The counter-prefixed rule line, matched by hand: this runs once per rule and a regular
// expression engine costs more than the whole rest of the line.
std::optional<CounterLine> matchCounterLine(std::string_view line) {
  std::size_t size = line.size();
  std::size_t i = 1;  // line[0] is '['
  std::size_t start = i;
  while (i < size && isDigit(line[i])) ++i;
  if (i == start || i >= size || line[i] != ':') return std::nullopt;
  std::string_view packets = line.substr(start, i - start);
  start = ++i;
  while (i < size && isDigit(line[i])) ++i;
  if (i == start || i >= size || line[i] != ']') return std::nullopt;
  std::string_view bytes = line.substr(start, i - start);
  start = ++i;
  while (i < size && isPatternSpace(line[i])) ++i;
  if (i == start || line.substr(i, 2) != "-A") return std::nullopt;
  std::size_t rule = i;
  start = i += 2;
  while (i < size && isPatternSpace(line[i])) ++i;
  if (i == start || i == size) return std::nullopt;
  return CounterLine{ParseSaturating(packets), ParseSaturating(bytes), line.substr(rule)};
}

std::optional<std::string_view> knownPolicy(std::string_view field) {
  static constexpr std::string_view kPolicies[] = {"ACCEPT", "DROP", "REJECT", "-"};
  for (std::string_view policy : kPolicies) {
    if (field == policy) return policy;
  }
  return std::nullopt;
}

class parser {
 public:
  void handleLine(std::string_view line);
  void flush();
  std::expected<Tables, ParseFailure> result() &&;

 private:
  void handleNewChain(std::string_view line);
  void handleRule(std::string_view line);
  void handleRuleWithCounter(const CounterLine& counter_line);
  bool storeRule(const RuleTokens& tokens, const char* out);
  Chain& chainFor(std::string_view name);
  void record(std::string_view message, std::string_view text, std::string_view chain,
              std::int64_t line_number);

  Tables tables_;
  std::string table_name_;
  std::optional<Table> current_table_;
  std::int64_t line_number_ = 0;
  // Only the first problem is ever returned, so later ones are not kept.
  std::optional<ParseError> first_error_;
  // Rules come grouped by chain, so the chain of the last rule is almost always the next one's.
  Chain* last_chain_ = nullptr;
  // The chains of the current table in the order of their first declaration.
  std::vector<Chain*> declared_;
  std::size_t next_declared_ = 0;
};

void parser::record(std::string_view message, std::string_view text, std::string_view chain,
                    std::int64_t line_number) {
  if (first_error_) return;
  first_error_ = ParseError{
      .Message = std::string(message),
      .LineNumber = line_number,
      .LineText = std::string(text),
      .Table = line_number == 0 ? std::string() : table_name_,
      .Chain = std::string(chain),
  };
}

void parser::handleLine(std::string_view line) {
  ++line_number_;
  line = TrimSpace(line);
  if (line.empty() || line[0] == '#') return;
  if (line == "COMMIT") return flush();
  if (line[0] == '*') {
    flush();
    table_name_.assign(line.substr(1));
    return;
  }
  if (line[0] == ':') return handleNewChain(line);
  if (line[0] == '[') {
    if (auto counter_line = matchCounterLine(line)) return handleRuleWithCounter(*counter_line);
  }
  if (line.starts_with("-A")) return handleRule(line);
  record("unhandled line", line, {}, line_number_);
}

void parser::handleNewChain(std::string_view line) {
  std::string_view fields[3];
  std::size_t count = 0;
  ForEachField(line, [&](std::string_view field) {
    if (count < 3) fields[count] = field;
    ++count;
  });
  if (count != 3) return record("expected 3 fields", line, {}, line_number_);
  std::string_view name = fields[0].substr(1);
  std::optional<std::string_view> policy = knownPolicy(fields[1]);
  if (!policy) return record("invalid policy", line, name, line_number_);
  auto counters = ParseCounters(fields[2]);
  if (!counters) return record("expected [packets:bytes]", line, name, line_number_);

  if (!current_table_) current_table_.emplace(Table{.Name = table_name_, .Chains = {}});
  // The name is copied first so that one lookup both finds and inserts; a chain declared twice
  // (rare) wastes the copy.
  std::string_view key = tables_.Text.Copy(name);
  auto [found, added] = current_table_->Chains.try_emplace(key);
  // A second declaration replaces the first, with everything read for it so far.
  found->second = Chain{.Name = found->first,
                        .Policy = *policy,
                        .Packets = counters->first,
                        .Bytes = counters->second,
                        .Rules = {}};
  if (added) declared_.push_back(&found->second);
}

void parser::handleRule(std::string_view line) {
  char* out = tables_.Text.Reserve(line.size());
  RuleTokens tokens = TokenizeRule(line, out, 0, 0, false);
  if (!tokens.HasCounters || tokens.Chain.empty() || !storeRule(tokens, out)) {
    record("malformed rule", line, tokens.Chain, line_number_);
  }
}

void parser::handleRuleWithCounter(const CounterLine& counter_line) {
  std::string_view rule = counter_line.rule;
  char* out = tables_.Text.Reserve(rule.size());
  RuleTokens tokens = TokenizeRule(rule, out, counter_line.packets, counter_line.bytes, true);
  if (tokens.Chain.empty() || !storeRule(tokens, out)) {
    record("malformed rule", rule, tokens.Chain, line_number_);
  }
}

// False when there is no table to put the rule in: a rule before any chain line of its section
// has nowhere to go, and is refused rather than dropped without a word. `out` is where the text
// was written, at the start of the room reserved for it.
bool parser::storeRule(const RuleTokens& tokens, const char* out) {
  if (!current_table_) return false;
  tables_.Text.Commit(static_cast<std::size_t>(tokens.Text.data() + tokens.Text.size() - out));
  Chain& chain = chainFor(tokens.Chain);
  chain.Rules.push_back(
      Rule{.RuleSpec = tokens.Text, .Packets = tokens.Packets, .Bytes = tokens.Bytes});
  return true;
}

Chain& parser::chainFor(std::string_view name) {
  if (last_chain_ != nullptr && last_chain_->Name == name) return *last_chain_;
  // The dump lists rules chain by chain in the order of the chain lines, so the next chain is
  // nearly always a few declarations further on.
  for (std::size_t i = next_declared_, end = std::min(declared_.size(), i + 8); i < end; ++i) {
    if (declared_[i]->Name == name) {
      next_declared_ = i + 1;
      last_chain_ = declared_[i];
      return *last_chain_;
    }
  }
  auto found = current_table_->Chains.find(name);
  if (found == current_table_->Chains.end()) {
    // A rule may name a chain before (or without) its declaration; flush reports the latter.
    std::string_view key = tables_.Text.Copy(name);
    found =
        current_table_->Chains
            .emplace(key, Chain{.Name = key, .Policy = {}, .Packets = 0, .Bytes = 0, .Rules = {}})
            .first;
  }
  last_chain_ = &found->second;
  return found->second;
}

void parser::flush() {
  if (table_name_.empty()) return;
  if (current_table_) {
    std::vector<std::string_view> undeclared;
    for (const auto& [name, chain] : current_table_->Chains) {
      if (chain.Policy.empty()) undeclared.push_back(name);
    }
    std::sort(undeclared.begin(), undeclared.end());
    for (std::string_view name : undeclared) {
      record("chain policy missing", ":" + std::string(name), {}, 0);
    }
    current_table_->Name = table_name_;
    tables_.ByName.insert_or_assign(table_name_, std::move(*current_table_));
    current_table_.reset();
  }
  table_name_.clear();
  last_chain_ = nullptr;
  declared_.clear();
  next_declared_ = 0;
}

std::expected<Tables, ParseFailure> parser::result() && {
  if (first_error_) return std::unexpected(ParseFailure(std::move(*first_error_)));
  return std::move(tables_);
}

// Hands every complete line of `text` to the parser; returns how many bytes it consumed.
std::size_t handleLines(parser& state, std::string_view text) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  const char* line = begin;
  while (line < end) {
    const char* newline =
        static_cast<const char*>(std::memchr(line, '\n', static_cast<std::size_t>(end - line)));
    if (newline == nullptr) break;
    state.handleLine(std::string_view(line, static_cast<std::size_t>(newline - line)));
    line = newline + 1;
  }
  return static_cast<std::size_t>(line - begin);
}

}  // namespace

std::expected<Tables, ParseFailure> ParseDump(std::string_view dump) {
  parser state;
  handleLines(state, dump);  // what follows the last newline is not a line
  state.flush();
  return std::move(state).result();
}

std::expected<Tables, ParseFailure> ParseDump(Reader& reader) {
  parser state;
  std::vector<char> buffer(kFirstRead);
  std::size_t filled = 0;
  for (;;) {
    if (filled == buffer.size()) buffer.resize(buffer.size() * 2);  // a line longer than the buffer
    std::size_t room = buffer.size() - filled;
    auto n = reader.Read(std::span<char>(buffer.data() + filled, room));
    if (!n) return std::unexpected(ParseFailure(std::move(n.error())));
    if (*n == 0) break;
    if (*n == room && buffer.size() < kReadSize) buffer.resize(buffer.size() * 2);
    std::size_t scanned_from = filled;
    filled += *n;
    // Only the new bytes can hold the newline that ends a pending line.
    if (std::memchr(buffer.data() + scanned_from, '\n', *n) == nullptr) continue;
    std::size_t used = handleLines(state, std::string_view(buffer.data(), filled));
    std::memmove(buffer.data(), buffer.data() + used, filled - used);
    filled -= used;
  }
  state.flush();
  return std::move(state).result();
}

errors::Error FailureError(const ParseFailure& failure) {
  if (const auto* content = std::get_if<ParseError>(&failure)) return content->AsError();
  return std::get<errors::Error>(failure);
}

std::expected<Tables, errors::Error> ParseIptablesSave(Reader& reader) {
  auto result = ParseDump(reader);
  if (!result) return std::unexpected(FailureError(result.error()));
  return std::move(*result);
}

std::expected<Tables, errors::Error> ParseIptablesSave(std::string_view dump) {
  auto result = ParseDump(dump);
  if (!result) return std::unexpected(FailureError(result.error()));
  return std::move(*result);
}

}  // namespace parser
