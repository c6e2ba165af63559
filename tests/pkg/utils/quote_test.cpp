/*
 * Checks Quote, which double-quotes text with backslash escapes for quotes, backslashes, control
 * bytes and invalid UTF-8 while keeping valid UTF-8, and ShellQuote, which single-quotes text for
 * a shell.
 */
#include "pkg/utils/quote.h"

#include <gtest/gtest.h>

namespace utils {
namespace {

TEST(QuoteTest, EscapesLikeErrorMessagesExpect) {
  EXPECT_EQ(Quote(""), "\"\"");
  EXPECT_EQ(Quote("plain text"), "\"plain text\"");
  EXPECT_EQ(Quote("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(Quote("line\nend\ttab"), "\"line\\nend\\ttab\"");
  EXPECT_EQ(Quote(std::string("\x01\x7f", 2)), "\"\\x01\\x7f\"");
  EXPECT_EQ(Quote("gr\u00fc\u00df"), "\"gr\u00fc\u00df\"");
  EXPECT_EQ(Quote("\xff"
                  "a"),
            "\"\\xffa\"");
}

TEST(QuoteTest, ShellQuoteMakesOneWord) {
  EXPECT_EQ(ShellQuote(""), "''");
  EXPECT_EQ(ShellQuote("/tmp/a b/$x"), "'/tmp/a b/$x'");
  // An embedded single quote closes the quoted run, adds an escaped quote and reopens it.
  EXPECT_EQ(ShellQuote("it's"), "'it'\\''s'");
}

}  // namespace
}  // namespace utils
