/*
 * Tests the decoder that walks a parsed YAML tree through caller callbacks: Record visits a
 * mapping's entries by key, and String, Int, Bool and Duration store typed values into fields. The
 * cases cover aliases and merge keys, errors that end decoding at once, limits on alias expansion
 * and depth, and type errors gathered into one message while other keys are still decoded.
 * DecodeToy feeds a Toy, whose non-zero defaults show which fields were written.
 */
#include "pkg/yaml/decoder.h"

#include <chrono>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace yaml {
namespace {

using std::chrono::nanoseconds;

// Defaults differ from zero values, so a field untouched by the text stays recognisable.
struct Toy {
  std::string s = "s0";
  std::int64_t i = 7;
  bool b = true;
  nanoseconds d{3};
  std::string t = "t0";  // inside the "sub" mapping

  bool operator==(const Toy&) const = default;
};

void DecodeToy(Decoder& decoder, const Node& node, Toy& toy) {
  decoder.Record(
      node, "yaml.Toy",
      [&] {
        // Sets every field apart from its default. In every AliasesAndMergeKeys row, fields whose
        // keys are absent keep Toy's defaults, so this callback does not run for those documents.
        toy = Toy{"", 0, false, nanoseconds(0), ""};
      },
      [&](std::string_view key, const Node& value) {
        // Each key is matched by independent ifs; a key matching none is skipped without looking
        // at its value.
        if (key == "s") decoder.String(value, toy.s);
        if (key == "i") decoder.Int(value, toy.i);
        if (key == "b") decoder.Bool(value, toy.b);
        if (key == "d") decoder.Duration(value, toy.d);
        if (key == "sub") {
          // A nested Record for the sub mapping; a non-mapping value fails with the type name
          // yaml.Sub.
          decoder.Record(
              value, "yaml.Sub", [&] { toy.t.clear(); },
              [&](std::string_view sub_key, const Node& sub_value) {
                if (sub_key == "t") decoder.String(sub_value, toy.t);
              });
        }
      });
}

errors::Status Decode(const std::string& text, Toy& toy) {
  return Unmarshal(text,
                   [&](Decoder& decoder, const Node& root) { DecodeToy(decoder, root, toy); });
}

TEST(DecoderTest, AliasesAndMergeKeys) {
  struct Row {
    std::string name;
    std::string text;
    Toy want;
  };
  // Merged keys take effect in document order, so a merge after "i: 2" overrides it. Within a
  // merge list, earlier maps win: the list gives i from the first map and s from the second. A
  // scalar alias resolves as both an int and a string.
  const Row rows[] = {
      {"scalar alias", "x: &v 5\ni: *v\ns: *v\n", {"5", 5, true, nanoseconds(3), "t0"}},
      {"merge, later explicit key wins",
       "base: &b {s: x, i: 1}\n<<: *b\ni: 2\n",
       {"x", 2, true, nanoseconds(3), "t0"}},
      {"merge overrides an earlier key",
       "i: 2\n<<: {i: 1}\n",
       {"s0", 1, true, nanoseconds(3), "t0"}},
      {"earlier maps of a merge list win",
       "<<: [{i: 1}, {i: 2, s: two}]\n",
       {"two", 1, true, nanoseconds(3), "t0"}},
      {"nested record through an alias",
       "x: &m {t: deep}\nsub: *m\n",
       {"s0", 7, true, nanoseconds(3), "deep"}},
      {"quoted key matches", "\"i\": 9\n", {"s0", 9, true, nanoseconds(3), "t0"}},
      {"null key ignored", "~: 9\n", {"s0", 7, true, nanoseconds(3), "t0"}},
      {"unknown keys, even bad ones, are not decoded",
       "zz: [1, {a: b}]\nsub2: !!int x1\n",
       {"s0", 7, true, nanoseconds(3), "t0"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Toy toy;
    errors::Status failed = Decode(row.text, toy);
    EXPECT_FALSE(failed.has_value()) << failed->Message();
    EXPECT_EQ(toy, row.want);
  }
}

// These errors end decoding with one message, without the collected "unmarshal errors" heading.
TEST(DecoderTest, FailuresThatStopDecoding) {
  struct Row {
    std::string name;
    std::string text;
    std::string error;
  };
  const Row rows[] = {
      {"merge of a scalar", "<<: 5\n",
       "yaml: map merge requires map or sequence of maps as the value"},
      {"merge list with a scalar", "<<: [{i: 1}, 5]\n",
       "yaml: map merge requires map or sequence of maps as the value"},
      {"alias inside itself", "sub: &a {<<: *a}\n",
       "yaml: line 1: anchor 'a' value contains itself"},
      {"tag the text does not fit", "i: !!int x\n", "yaml: cannot decode !!str `x` as a !!int"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Toy toy;
    errors::Status failed = Decode(row.text, toy);
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(failed->Message(), row.error);
  }
}

// Each level merges ten copies of the one below, so l9 expands to 10^9 copies of l0, and sub and
// the root merge expand it again.
TEST(DecoderTest, ExplodingAliasesAreStopped) {
  // Ten merges of ten merges of ... expands to 10^9 mappings without a limit.
  std::string text = "l0: &l0 {s: x}\n";
  for (int level = 1; level <= 9; ++level) {
    text += "l" + std::to_string(level) + ": &l" + std::to_string(level) + " {<<: [";
    for (int k = 0; k < 10; ++k) text += (k ? ", *l" : "*l") + std::to_string(level - 1);
    text += "]}\n";
  }
  text += "sub: {<<: [*l9, *l9]}\n<<: *l9\n";
  Toy toy;
  errors::Status failed = Decode(text, toy);
  ASSERT_TRUE(failed.has_value());
  EXPECT_EQ(failed->Message(), "yaml: document contains excessive aliasing");
}

TEST(DecoderTest, AliasesNestedTooDeeplyAreStopped) {
  std::string text;
  for (int k = 0; k < 200; ++k) text += "i: 1\n";  // enough plain decoding to pass the ratio
  text += "a0: &a0 {s: x}\n";
  for (int level = 1; level <= 1100; ++level) {
    text += fmt::format("a{}: &a{} {{<<: *a{}}}\n", level, level, level - 1);
  }
  text += "<<: *a1100\n";
  Toy toy;
  errors::Status failed = Decode(text, toy);
  ASSERT_TRUE(failed.has_value());
  EXPECT_EQ(failed->Message(), "yaml: line 302: exceeded max depth of 1000");
}

TEST(DecoderTest, TypeErrorsAreCollectedWhileDecodingGoesOn) {
  Toy toy;
  errors::Status failed = Decode(
      "i: [1]\n"
      "s: {a: 1}\n"
      "b: 1\n"
      "d: 1y\n"
      "sub: 5\n"
      "x: &far 2001-12-14\n"
      "i: *far\n"
      "t: 2\n",
      toy);
  ASSERT_TRUE(failed.has_value());
  EXPECT_EQ(failed->Message(),
            "yaml: unmarshal errors:\n"
            "  line 1: cannot unmarshal !!seq into int\n"
            "  line 2: cannot unmarshal !!map into string\n"
            "  line 3: cannot unmarshal !!int `1` into bool\n"
            "  line 4: cannot unmarshal !!str `1y` into time.Duration\n"
            "  line 5: cannot unmarshal !!int `5` into yaml.Sub\n"
            "  line 6: cannot unmarshal !!timestamp `2001-12-14` into int");
  EXPECT_EQ(toy, Toy());
}

TEST(DecoderTest, DocumentlessTextIsNoErrorOrEndOfInput) {
  Toy toy;
  // Comment-only text decodes without error and leaves toy untouched.
  EXPECT_FALSE(Decode("# nothing here\n", toy).has_value());
  EXPECT_EQ(toy, Toy());

  errors::Status eof = DecodeFirstDocument(
      "# nothing here\n",
      [&](Decoder& decoder, const Node& root) { DecodeToy(decoder, root, toy); });
  ASSERT_TRUE(eof.has_value());
  // DecodeFirstDocument instead reports the ErrEOF error itself, matched by identity with Is.
  EXPECT_TRUE(eof->Is(ErrEOF()));
  EXPECT_EQ(eof->Message(), "EOF");
}

}  // namespace
}  // namespace yaml
