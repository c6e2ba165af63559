/*
 * Tests Parse, which builds a node tree for the first YAML document. Each node records its kind,
 * value, line, scalar style, tag, whether its type was implicit and, for an alias, a pointer to
 * the anchored node. A mapping holds keys and values alternately in children. Text without a
 * document yields no root, syntax errors carry libyaml's message and line, and nesting beyond
 * kMaxDepth is refused.
 */
#include "pkg/yaml/parse.h"

#include <string>

#include <gtest/gtest.h>

namespace yaml {
namespace {

TEST(ParseTest, KeepsLinesStylesTagsAndAliases) {
  auto document = Parse(
      "a: 1\n"
      "b: 'two'\n"
      "c: !!str 3\n"
      "d:\n"
      "  - x\n"
      "  - \"y\"\n"
      "e: &shared {k: v}\n"
      "f: *shared\n"
      "g: |\n"
      "  text\n");
  ASSERT_TRUE(document.has_value()) << document.error().Message();
  const Node* root = document->Root();
  ASSERT_NE(root, nullptr);
  ASSERT_EQ(root->kind, Kind::kMapping);
  // Seven keys, each followed by its value, so the values sit at odd indices 1 to 13.
  ASSERT_EQ(root->children.size(), 14u);
  EXPECT_EQ(root->line, 1);

  const Node& one = *root->children[1];
  EXPECT_EQ(one.kind, Kind::kScalar);
  EXPECT_EQ(one.value, "1");
  EXPECT_EQ(one.style, Style::kPlain);
  EXPECT_TRUE(one.implicit);
  // An untagged plain scalar is implicit and keeps an empty tag.
  EXPECT_EQ(one.tag, "");

  const Node& two = *root->children[3];
  EXPECT_EQ(two.line, 2);
  EXPECT_EQ(two.style, Style::kSingleQuoted);
  EXPECT_FALSE(two.implicit);

  const Node& three = *root->children[5];
  // The !! shorthand is stored as the full tag, and an explicit tag clears implicit.
  EXPECT_EQ(three.tag, "tag:yaml.org,2002:str");
  EXPECT_FALSE(three.implicit);

  const Node& list = *root->children[7];
  EXPECT_EQ(list.kind, Kind::kSequence);
  EXPECT_EQ(list.line, 5);
  ASSERT_EQ(list.children.size(), 2u);
  EXPECT_EQ(list.children[1]->style, Style::kDoubleQuoted);
  EXPECT_EQ(list.children[1]->line, 6);

  const Node& shared = *root->children[9];
  const Node& alias = *root->children[11];
  EXPECT_EQ(alias.kind, Kind::kAlias);
  EXPECT_EQ(alias.value, "shared");
  // The alias points at the anchored node in the tree itself, not at a copy.
  EXPECT_EQ(alias.alias, &shared);
  EXPECT_EQ(alias.line, 8);

  const Node& literal = *root->children[13];
  EXPECT_EQ(literal.style, Style::kLiteral);
  // A literal block keeps its final newline.
  EXPECT_EQ(literal.value, "text\n");
}

TEST(ParseTest, TextWithoutDocumentHasNoRoot) {
  // Empty, blank and comment-only texts are not errors; they give a null root.
  for (std::string text : {"", "\n\n", "# only a comment\n  # and another\n"}) {
    SCOPED_TRACE(text);
    auto document = Parse(text);
    ASSERT_TRUE(document.has_value()) << document.error().Message();
    EXPECT_EQ(document->Root(), nullptr);
  }
}

TEST(ParseTest, ExplicitEmptyDocumentIsANullScalar) {
  // An explicit document marker with no content gives an implicit null scalar with an empty value.
  auto document = Parse("---\n");
  ASSERT_TRUE(document.has_value());
  ASSERT_NE(document->Root(), nullptr);
  EXPECT_EQ(document->Root()->kind, Kind::kScalar);
  EXPECT_EQ(document->Root()->value, "");
  EXPECT_TRUE(document->Root()->implicit);
}

TEST(ParseTest, ReadsOnlyTheFirstDocument) {
  // Only the first document is parsed, so the broken second one causes no error. Two children are
  // one key and its value.
  auto document = Parse("a: 1\n---\nb: [\n");
  ASSERT_TRUE(document.has_value()) << document.error().Message();
  EXPECT_EQ(document->Root()->children.size(), 2u);
}

TEST(ParseTest, SyntaxErrorsNameTheLineAndLibyamlsProblem) {
  struct Row {
    std::string text;
    std::string error;
  };
  const Row rows[] = {
      {"a: b: c\n", "yaml: line 1: mapping values are not allowed in this context"},
      {"a: 1\nb: [1, 2\nc: 3\n", "yaml: line 3: did not find expected ',' or ']'"},
      {"a:\n\tb: 1\n", "yaml: line 2: found character that cannot start any token"},
      {"a: 1\n b: 2\n", "yaml: line 2: mapping values are not allowed in this context"},
      {"a: 'open\n", "yaml: line 2: found unexpected end of stream"},
      {"a: 1\n- b\n", "yaml: line 2: did not find expected key"},
      {"a: 1\nb: \xff\n", "yaml: line 2: invalid leading UTF-8 octet"},
      {"a: *missing\n", "yaml: line 1: unknown anchor 'missing' referenced"},
      {"a: !<tag:x\n", "yaml: line 1: did not find the expected '>'"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    auto document = Parse(row.text);
    ASSERT_FALSE(document.has_value());
    EXPECT_EQ(document.error().Message(), row.error);
  }
}

TEST(ParseTest, RefusesDeepNesting) {
  // kMaxDepth + 5 unclosed brackets exceed the limit, while exactly kMaxDepth nested pairs parse,
  // so the limit itself is allowed.
  std::string deep(kMaxDepth + 5, '[');
  auto document = Parse(deep);
  ASSERT_FALSE(document.has_value());
  EXPECT_EQ(document.error().Message(), "yaml: line 1: exceeded max depth of 1000");

  std::string fine = std::string(kMaxDepth, '[') + std::string(kMaxDepth, ']');
  EXPECT_TRUE(Parse(fine).has_value());
}

}  // namespace
}  // namespace yaml
