/*
 * Parses template text once into a tree of nodes, then fills that tree from TemplateData on each
 * Execute. Parse scans for "{{" and "}}" pairs and keeps the text between actions as text nodes.
 * It holds a stack of open blocks, so the nodes inside a range collect in their own vector until
 * the matching end moves them into the range node's body. Line numbers come from counting
 * newlines, so each node and error carries the line where its action began. Execute walks the tree
 * recursively and swaps in each record of a list as the data for a range's body.
 */
#include "internal/server/page_template.h"

#include <algorithm>
#include <utility>

#include "pkg/utils/quote.h"

namespace server {

namespace {

constexpr std::string_view kOpen = "{{";
constexpr std::string_view kClose = "}}";

// Returns an empty view for all-whitespace input; " end \n" gives "end".
std::string_view trimSpace(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

int linesIn(std::string_view text) {
  return static_cast<int>(std::ranges::count(text, '\n'));
}

// ".Name" gives "Name"; anything else gives nothing.
std::string_view fieldName(std::string_view operand) {
  // The size check rejects a bare "."; ".a.b" is rejected too, since its name holds a dot, so
  // nested paths are not accepted.
  if (operand.size() < 2 || operand.front() != '.') return {};
  std::string_view name = operand.substr(1);
  const bool plain = std::ranges::all_of(name, [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
  return plain ? name : std::string_view{};
}

}  // namespace

std::expected<PageTemplate, errors::Error> PageTemplate::Parse(std::string name,
                                                               std::string_view text) {
  auto fail = [&name](int line, std::string_view what) {
    return std::unexpected(errors::Errorf("template: {}:{}: {}", name, line, what));
  };

  // The open blocks: the page itself, then one per unfinished range.
  std::vector<std::vector<Node>> blocks(1);
  // Always one entry shorter than blocks: open_ranges[i] is the range whose body is collecting in
  // blocks[i + 1].
  std::vector<Node> open_ranges;
  int line = 1;
  while (!text.empty()) {
    const auto open = text.find(kOpen);
    // With no "{{" left, open is npos and substr takes the whole rest as the final literal.
    const std::string_view literal = text.substr(0, open);
    if (!literal.empty())
      blocks.back().push_back({Node::Kind::kText, std::string(literal), line, {}});
    // Counted before the npos break, so at end of input line covers the whole text and the EOF
    // error at the end points at the last line.
    line += linesIn(literal);
    if (open == std::string_view::npos) break;

    text.remove_prefix(open + kOpen.size());
    const auto close = text.find(kClose);
    // Reported at the line of the "{{", since line has not yet counted the action.
    if (close == std::string_view::npos) return fail(line, "unclosed action");
    const std::string_view action = trimSpace(text.substr(0, close));
    const int action_line = line;
    line += linesIn(text.substr(0, close));
    text.remove_prefix(close + kClose.size());

    if (action == "end") {
      if (open_ranges.empty()) return fail(action_line, "unexpected {{end}}");
      // Closes the innermost range: its block becomes the body and the range is appended to the
      // enclosing block, which is blocks.back() after the pop.
      Node range = std::move(open_ranges.back());
      open_ranges.pop_back();
      range.body = std::move(blocks.back());
      blocks.pop_back();
      blocks.back().push_back(std::move(range));
    } else if (action.starts_with("range ")) {
      // Skips "range "; a bare "range" has no space, fails fieldName, and ends as an unknown
      // action.
      const std::string_view list = fieldName(trimSpace(action.substr(6)));
      if (list.empty()) return fail(action_line, "range needs a field such as .Links");
      open_ranges.push_back({Node::Kind::kRange, std::string(list), action_line, {}});
      blocks.emplace_back();
    } else if (const std::string_view field = fieldName(action); !field.empty()) {
      blocks.back().push_back({Node::Kind::kField, std::string(field), action_line, {}});
    } else {
      return fail(action_line, "unknown action " + utils::Quote(action));
    }
  }
  if (!open_ranges.empty()) return fail(line, "unexpected EOF: {{range}} without {{end}}");
  // Every range is closed here, so blocks holds only the page's top level.
  return PageTemplate(std::move(name), std::move(blocks.front()));
}

std::expected<std::string, errors::Error> PageTemplate::Execute(const TemplateData& data) const {
  std::string out;
  // On failure the partly built output is dropped.
  if (errors::Status error = execute(nodes_, data, out)) return std::unexpected(*error);
  return out;
}

errors::Status PageTemplate::execute(const std::vector<Node>& nodes, const TemplateData& data,
                                     std::string& out) const {
  for (const Node& node : nodes) {
    switch (node.kind) {
      case Node::Kind::kText:
        out += node.text;
        break;
      case Node::Kind::kField: {
        const auto field = data.fields.find(node.text);
        if (field == data.fields.end()) {
          return errors::Errorf("template: {}:{}: can't evaluate field {}", name_, node.line,
                                node.text);
        }
        out += field->second;
        break;
      }
      case Node::Kind::kRange: {
        const auto list = data.lists.find(node.text);
        if (list == data.lists.end()) {
          return errors::Errorf("template: {}:{}: can't range over field {}", name_, node.line,
                                node.text);
        }
        // Inside the body only the record's own fields and lists are visible, not the outer
        // data's; an empty list writes nothing.
        for (const TemplateData& record : list->second) {
          if (errors::Status error = execute(node.body, record, out)) return error;
        }
        break;
      }
    }
  }
  return std::nullopt;
}

}  // namespace server
