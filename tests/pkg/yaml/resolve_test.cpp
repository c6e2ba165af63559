/*
 * Table-driven tests for Resolve, which turns a scalar's text and an optional tag into a resolved
 * tag and a typed Value. With an empty tag, the tests expect the type to be chosen from the text
 * by YAML 1.1 rules. With an explicit tag, the tests expect that tag to force the type, or an
 * error when the text does not fit it. ShortTag shortens resolved tags so the rows can compare
 * against the "!!" form.
 */
#include "pkg/yaml/resolve.h"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

namespace yaml {
namespace {

// Each row pairs a plain scalar with the short tag and Value that Resolve must give when no tag is
// passed.
TEST(ResolveTest, PlainScalarsByYaml11Rules) {
  struct Row {
    std::string text;
    std::string tag;  // short form
    Value value;
  };
  // The rows cover several edges. Case only matters in mixed forms, so "nULL" and "oN" stay
  // strings. Integers past INT64_MAX become uint64, and past UINT64_MAX become float. "1e999"
  // overflows a double and stays a string. "09" is not octal but still a float. Impossible dates
  // such as "2001-02-29" or month 13 stay strings. Timestamps are compared only by tag against an
  // empty Timestamp.
  const Row rows[] = {
      {"", "!!null", Null{}},
      {"~", "!!null", Null{}},
      {"null", "!!null", Null{}},
      {"Null", "!!null", Null{}},
      {"NULL", "!!null", Null{}},
      {"nULL", "!!str", std::string("nULL")},
      {"y", "!!bool", true},
      {"Yes", "!!bool", true},
      {"ON", "!!bool", true},
      {"True", "!!bool", true},
      {"N", "!!bool", false},
      {"off", "!!bool", false},
      {"FALSE", "!!bool", false},
      {"oN", "!!str", std::string("oN")},
      {"8080", "!!int", std::int64_t{8080}},
      {"+12", "!!int", std::int64_t{12}},
      {"-12", "!!int", std::int64_t{-12}},
      {"0x1F90", "!!int", std::int64_t{8080}},
      {"-0x10", "!!int", std::int64_t{-16}},
      {"0o17", "!!int", std::int64_t{15}},
      {"017", "!!int", std::int64_t{15}},
      {"0b101", "!!int", std::int64_t{5}},
      {"1_000_000", "!!int", std::int64_t{1000000}},
      {"0", "!!int", std::int64_t{0}},
      {"9223372036854775807", "!!int", std::int64_t{9223372036854775807}},
      {"-9223372036854775808", "!!int", std::int64_t{INT64_MIN}},
      {"9223372036854775808", "!!int", std::uint64_t{9223372036854775808u}},
      {"18446744073709551615", "!!int", std::uint64_t{18446744073709551615u}},
      {"18446744073709551616", "!!float", 18446744073709551616.0},
      {"09", "!!float", 9.0},  // not octal, but still a number
      {"80.9", "!!float", 80.9},
      {"1e3", "!!float", 1000.0},
      {"-1.5E-2", "!!float", -0.015},
      {".5", "!!float", 0.5},
      {"+.5", "!!float", 0.5},
      {"5.", "!!float", 5.0},
      {".inf", "!!float", INFINITY},
      {"-.Inf", "!!float", -INFINITY},
      {"1e999", "!!str", std::string("1e999")},
      {"0x", "!!str", std::string("0x")},
      {"1_0.5", "!!float", 10.5},
      {"1.2.3", "!!str", std::string("1.2.3")},
      {"24h", "!!str", std::string("24h")},
      {"-", "!!str", std::string("-")},
      {".", "!!str", std::string(".")},
      {"<<", "!!str", std::string("<<")},
      {"2001-12-14", "!!timestamp", Timestamp{}},
      {"2001-1-2", "!!timestamp", Timestamp{}},
      {"2001-12-14T21:59:43.10Z", "!!timestamp", Timestamp{}},
      {"2001-12-14t21:59:43+05:00", "!!timestamp", Timestamp{}},
      {"2001-12-14 21:59:43.1", "!!timestamp", Timestamp{}},
      {"2001-02-29", "!!str", std::string("2001-02-29")},
      {"2000-02-29", "!!timestamp", Timestamp{}},
      {"2001-13-01", "!!str", std::string("2001-13-01")},
      {"2001-12-14 21:59:43.10 -5", "!!str", std::string("2001-12-14 21:59:43.10 -5")},
      {"127.0.0.1", "!!str", std::string("127.0.0.1")},
  };
  // SCOPED_TRACE names the failing text, because one test body checks every row.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    auto resolved = Resolve("", row.text);
    // ASSERT stops this row before resolved-> is dereferenced on an error, and prints the error's
    // message.
    ASSERT_TRUE(resolved.has_value()) << resolved.error().Message();
    EXPECT_EQ(ShortTag(resolved->tag), row.tag);
    EXPECT_EQ(resolved->value, row.value);
  }
}

// An explicit standard tag overrides content resolution; for example, !!str keeps "8080" as text
// and !!float turns "5" into 5.0. An unknown local tag is kept as given, with the text as a
// string.
TEST(ResolveTest, ExplicitTags) {
  auto text = Resolve(std::string(kStrTag), "8080");
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(text->value, Value(std::string("8080")));

  auto as_float = Resolve(std::string(kFloatTag), "5");
  ASSERT_TRUE(as_float.has_value());
  EXPECT_EQ(ShortTag(as_float->tag), "!!float");
  EXPECT_EQ(as_float->value, Value(5.0));

  auto local = Resolve("!local", "5");
  ASSERT_TRUE(local.has_value());
  EXPECT_EQ(local->tag, "!local");
  EXPECT_EQ(local->value, Value(std::string("5")));

  struct Row {
    std::string tag;
    std::string text;
    std::string error;
  };
  // Each error names the tag the text would resolve to on its own: "1" resolves to !!int, so
  // forcing !!bool reports "cannot decode !!int `1` as a !!bool".
  const Row rows[] = {
      {std::string(kIntTag), "abc", "yaml: cannot decode !!str `abc` as a !!int"},
      {std::string(kBoolTag), "1", "yaml: cannot decode !!int `1` as a !!bool"},
      {std::string(kNullTag), "x", "yaml: cannot decode !!str `x` as a !!null"},
      {std::string(kTimestampTag), "soon", "yaml: cannot decode !!str `soon` as a !!timestamp"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    auto resolved = Resolve(row.tag, row.text);
    ASSERT_FALSE(resolved.has_value());
    EXPECT_EQ(resolved.error().Message(), row.error);
  }
}

// NaN is checked with std::isnan because NaN never compares equal to itself, so the table's
// EXPECT_EQ could not match it.
TEST(ResolveTest, NanIsAFloat) {
  auto nan = Resolve("", ".NaN");
  ASSERT_TRUE(nan.has_value());
  ASSERT_TRUE(std::holds_alternative<double>(nan->value));
  EXPECT_TRUE(std::isnan(std::get<double>(nan->value)));
}

}  // namespace
}  // namespace yaml
