/*
 * Tests parsing and formatting of duration text against exact nanosecond counts and error texts.
 * Parsing accepts signs, fractions without leading or trailing digits, chained units and both
 * micro signs. Formatting uses the largest fitting units.
 */
#include "pkg/utils/duration.h"

#include <gtest/gtest.h>

namespace utils {
namespace {

using std::chrono::nanoseconds;

TEST(ParseDurationTest, AcceptsTheGrammar) {
  struct Row {
    std::string text;
    std::int64_t ns;
  };
  // "1h1m1s1ms1us1ns" sums to 3,600e9 + 60e9 + 1e9 + 1e6 + 1e3 + 1 = 3,661,001,001,001 ns. The
  // last two rows reach both int64 bounds exactly.
  const Row rows[] = {
      {"0", 0},
      {"-0", 0},
      {"1s", 1'000'000'000},
      {"+1s", 1'000'000'000},
      {"-1.5s", -1'500'000'000},
      {"300ms", 300'000'000},
      {"2h45m", (2 * 3600 + 45 * 60) * 1'000'000'000LL},
      {"1us", 1'000},
      {"1\u00b5s", 1'000},
      {"1\u03bcs", 1'000},
      {"7ns", 7},
      {".5s", 500'000'000},
      {"5.s", 5'000'000'000},
      {"1h1m1s1ms1us1ns", 3'661'001'001'001},
      {"9223372036854775807ns", INT64_MAX},
      {"-9223372036854775808ns", INT64_MIN},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    auto parsed = ParseDuration(row.text);
    ASSERT_TRUE(parsed.has_value()) << parsed.error().Message();
    EXPECT_EQ(parsed->count(), row.ns);
  }
}

TEST(ParseDurationTest, ErrorTexts) {
  struct Row {
    std::string text;
    std::string error;
  };
  // Only zero may omit the unit. 9223372036854775808ns is one past INT64_MAX, and 3,000,000h is
  // 1.08e19 ns, also beyond int64, so both are reported as invalid.
  const Row rows[] = {
      {"", "time: invalid duration \"\""},
      {"5", "time: missing unit in duration \"5\""},
      {"5d", "time: unknown unit \"d\" in duration \"5d\""},
      {"abc", "time: invalid duration \"abc\""},
      {".s", "time: invalid duration \".s\""},
      {"-", "time: invalid duration \"-\""},
      {"9223372036854775808ns", "time: invalid duration \"9223372036854775808ns\""},
      {"3000000h", "time: invalid duration \"3000000h\""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    auto parsed = ParseDuration(row.text);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error().Message(), row.error);
  }
}

TEST(FormatDurationTest, TextForms) {
  struct Row {
    std::int64_t ns;
    std::string text;
  };
  // Under one second a single unit with a fraction is used. From a minute up, hours, minutes and
  // seconds are all written, even when zero ("2h0m0s"). INT64_MIN is printed without overflowing
  // when negated.
  const Row rows[] = {
      {0, "0s"},
      {1, "1ns"},
      {1'200, "1.2\u00b5s"},
      {500'000'000, "500ms"},
      {1'000'000'000, "1s"},
      {1'500'000'000, "1.5s"},
      {90'000'000'000, "1m30s"},
      {7'200'000'000'000, "2h0m0s"},
      {-1'500'000'000, "-1.5s"},
      {INT64_MIN, "-2562047h47m16.854775808s"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(FormatDuration(nanoseconds(row.ns)), row.text);
  }
}

}  // namespace
}  // namespace utils
