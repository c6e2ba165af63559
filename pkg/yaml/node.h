// The node tree of one YAML document: what the decoder needs from the text, with the line of
// every node so that messages can point into the file.
#pragma once

#include <deque>
#include <string>
#include <vector>

namespace yaml {

enum class Kind { kScalar, kSequence, kMapping, kAlias };

enum class Style { kPlain, kSingleQuoted, kDoubleQuoted, kLiteral, kFolded };

struct Node {
  Kind kind = Kind::kScalar;
  int line = 0;       // where the node starts, counted from 1
  std::string tag;    // as written and expanded ("tag:yaml.org,2002:int", "!local"); empty if none
  std::string value;  // a scalar's text; the anchor name of an alias
  Style style = Style::kPlain;
  // A plain scalar without a tag: its type comes from its text (YAML 1.1 resolution).
  bool implicit = false;
  std::vector<const Node*> children;  // sequence items; mapping keys and values alternating
  const Node* alias = nullptr;        // the anchored node an alias stands for
};

// Owns every node of one document. Nodes never move, so aliases and children can point at them.
class Document {
 public:
  Document() = default;
  Document(Document&&) = default;
  Document& operator=(Document&&) = default;
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // The document's root; null when the text held no document at all.
  const Node* Root() const { return root_; }

  Node& Add() { return nodes_.emplace_back(); }
  void SetRoot(const Node* root) { root_ = root; }

 private:
  std::deque<Node> nodes_;
  const Node* root_ = nullptr;
};

}  // namespace yaml
