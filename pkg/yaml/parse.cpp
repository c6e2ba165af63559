/*
 * Turns YAML text into a Document by pulling libyaml events one at a time through EventReader and
 * building nodes recursively in TreeBuilder. Parse reads the stream start and returns an empty
 * Document if the stream ends right away. Otherwise it builds one document's root and then
 * requires that document's end, so later documents are never parsed. Nodes live in the Document
 * and point at one another. Aliases are tied to their anchored node while building, and an unknown
 * anchor is an error.
 */
#include "pkg/yaml/parse.h"

#include <yaml.h>

#include <algorithm>
#include <map>
#include <string>

#include <fmt/format.h>

namespace yaml {
namespace {

// libyaml's event stream with one event of look-ahead.
class EventReader {
 public:
  explicit EventReader(std::string_view text) : text_(text) {
    // If initialization fails the reader still exists but is not ready, and every Peek returns a
    // generic error instead of touching the parser.
    ready_ = yaml_parser_initialize(&parser_) != 0;
    if (ready_) {
      // libyaml reads straight from these bytes, so the text must outlive the reader; text_ keeps
      // a view of it for counting lines on reader errors.
      yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()),
                                   text.size());
    }
  }
  ~EventReader() {
    // A peeked but unconsumed event still holds libyaml memory and is freed here.
    if (has_event_) yaml_event_delete(&event_);
    if (ready_) yaml_parser_delete(&parser_);
  }
  EventReader(const EventReader&) = delete;
  EventReader& operator=(const EventReader&) = delete;

  std::expected<const yaml_event_t*, errors::Error> Peek() {
    if (!ready_)
      return std::unexpected(errors::Error("yaml: unknown problem parsing YAML content"));
    // An event is parsed only once; repeated Peek calls return the same event until Consume.
    if (!has_event_) {
      if (yaml_parser_parse(&parser_, &event_) == 0) return std::unexpected(Failure());
      has_event_ = true;
    }
    return &event_;
  }

  void Consume() {
    if (!has_event_) return;
    yaml_event_delete(&event_);
    has_event_ = false;
  }

  // Consumes the next event, which must be of type `type`.
  errors::Status Expect(yaml_event_type_t type) {
    auto event = Peek();
    if (!event) return event.error();
    if ((*event)->type != type) {
      // Both event types appear in the message as libyaml's enum numbers.
      return errors::Errorf("yaml: line {}: unexpected event {} (wanted {})",
                            (*event)->start_mark.line + 1, static_cast<int>((*event)->type),
                            static_cast<int>(type));
    }
    Consume();
    return std::nullopt;
  }

 private:
  errors::Error Failure() const {
    std::string where;
    switch (parser_.error) {
      // libyaml counts mark lines from 0, hence the + 1.
      case YAML_SCANNER_ERROR:
      case YAML_PARSER_ERROR:
        where = fmt::format("line {}: ", parser_.problem_mark.line + 1);
        break;
      case YAML_READER_ERROR:
        // Reader errors carry a byte offset only; in UTF-8 text that still gives the line.
        if (parser_.encoding == YAML_UTF8_ENCODING) {
          std::size_t end = std::min(parser_.problem_offset, text_.size());
          where =
              fmt::format("line {}: ", std::count(text_.begin(), text_.begin() + end, '\n') + 1);
        }
        break;
      default:
        break;
    }
    // Without a description from libyaml, a generic text is used.
    const char* problem =
        parser_.problem != nullptr ? parser_.problem : "unknown problem parsing YAML content";
    return errors::Error(fmt::format("yaml: {}{}", where, problem));
  }

  std::string_view text_;
  yaml_parser_t parser_{};
  yaml_event_t event_{};
  bool ready_ = false;
  bool has_event_ = false;
};

Style StyleOf(yaml_scalar_style_t style) {
  switch (style) {
    case YAML_SINGLE_QUOTED_SCALAR_STYLE:
      return Style::kSingleQuoted;
    case YAML_DOUBLE_QUOTED_SCALAR_STYLE:
      return Style::kDoubleQuoted;
    case YAML_LITERAL_SCALAR_STYLE:
      return Style::kLiteral;
    case YAML_FOLDED_SCALAR_STYLE:
      return Style::kFolded;
    default:
      return Style::kPlain;
  }
}

std::string Text(const yaml_char_t* text) {
  return text != nullptr ? std::string(reinterpret_cast<const char*>(text)) : std::string();
}

class TreeBuilder {
 public:
  TreeBuilder(EventReader& events, Document& document) : events_(events), document_(document) {}

  std::expected<const Node*, errors::Error> Build(int depth) {
    auto peeked = events_.Peek();
    if (!peeked) return std::unexpected(peeked.error());
    const yaml_event_t& event = **peeked;
    int line = static_cast<int>(event.start_mark.line) + 1;
    // The root is built at depth 1 and each nesting level adds one, so a node at depth 1001 is
    // refused before it is added.
    if (depth > kMaxDepth) {
      return std::unexpected(
          errors::Errorf("yaml: line {}: exceeded max depth of {}", line, kMaxDepth));
    }
    // The node is added before its kind is known; on any error Parse drops the whole document.
    Node& node = document_.Add();
    node.line = line;
    switch (event.type) {
      case YAML_SCALAR_EVENT:
        node.kind = Kind::kScalar;
        node.tag = Text(event.data.scalar.tag);
        // Copied by length, so NUL bytes inside a scalar are kept.
        node.value.assign(reinterpret_cast<const char*>(event.data.scalar.value),
                          event.data.scalar.length);
        node.style = StyleOf(event.data.scalar.style);
        // libyaml sets plain_implicit for untagged plain scalars, which the decoder later types by
        // their text.
        node.implicit = event.data.scalar.plain_implicit != 0;
        Anchor(event.data.scalar.anchor, node);
        events_.Consume();
        return &node;
      case YAML_ALIAS_EVENT: {
        node.kind = Kind::kAlias;
        node.value = Text(event.data.alias.anchor);
        // Only anchors already seen are found, so an alias must come after its anchor.
        auto found = anchors_.find(node.value);
        if (found == anchors_.end()) {
          return std::unexpected(
              errors::Errorf("yaml: line {}: unknown anchor '{}' referenced", line, node.value));
        }
        node.alias = found->second;
        events_.Consume();
        return &node;
      }
      case YAML_SEQUENCE_START_EVENT:
        node.kind = Kind::kSequence;
        node.tag = Text(event.data.sequence_start.tag);
        Anchor(event.data.sequence_start.anchor, node);
        events_.Consume();
        // Children reads items up to the matching end event and returns the node.
        return Children(node, YAML_SEQUENCE_END_EVENT, depth);
      case YAML_MAPPING_START_EVENT:
        node.kind = Kind::kMapping;
        node.tag = Text(event.data.mapping_start.tag);
        Anchor(event.data.mapping_start.anchor, node);
        events_.Consume();
        return Children(node, YAML_MAPPING_END_EVENT, depth);
      default:
        return std::unexpected(errors::Errorf("yaml: line {}: unexpected event {}", line,
                                              static_cast<int>(event.type)));
    }
  }

 private:
  // The anchor is known from here on, inside the node too: an alias within refers back to it.
  void Anchor(const yaml_char_t* anchor, const Node& node) {
    // A repeated anchor name overwrites the earlier entry, so later aliases refer to the latest
    // definition.
    if (anchor != nullptr) anchors_[Text(anchor)] = &node;
  }

  std::expected<const Node*, errors::Error> Children(Node& node, yaml_event_type_t end, int depth) {
    for (;;) {
      auto peeked = events_.Peek();
      if (!peeked) return std::unexpected(peeked.error());
      // Peek leaves the end event in place; it is consumed once, after the loop.
      if ((*peeked)->type == end) break;
      auto child = Build(depth + 1);
      // The first error from a nested child is returned unchanged and ends the whole build.
      if (!child) return child;
      node.children.push_back(*child);
    }
    events_.Consume();
    return &node;
  }

  EventReader& events_;
  Document& document_;
  std::map<std::string, const Node*, std::less<>> anchors_;
};

}  // namespace

std::expected<Document, errors::Error> Parse(std::string_view text) {
  EventReader events(text);
  Document document;
  if (errors::Status failed = events.Expect(YAML_STREAM_START_EVENT)) {
    return std::unexpected(*failed);
  }
  auto next = events.Peek();
  if (!next) return std::unexpected(next.error());
  // An empty stream gives a Document whose Root is null.
  if ((*next)->type == YAML_STREAM_END_EVENT) return document;
  if (errors::Status failed = events.Expect(YAML_DOCUMENT_START_EVENT)) {
    return std::unexpected(*failed);
  }
  TreeBuilder builder(events, document);
  auto root = builder.Build(1);
  if (!root) return std::unexpected(root.error());
  // Only this document's end is requested, so events of any later document are never read.
  if (errors::Status failed = events.Expect(YAML_DOCUMENT_END_EVENT)) {
    return std::unexpected(*failed);
  }
  document.SetRoot(*root);
  return document;
}

}  // namespace yaml
