// Random argument vectors against the service's option set: the parser must neither crash nor
// loop, must give the same answer twice, and every error must be one of its known messages.
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/pkg/flags/service_options.h"

namespace flags {
namespace {

// Each random word is glued from these pieces: option names, prefixes, boundary numbers, duration
// units, an odd byte, a missing @ file and the empty string. Joins such as "--" + "no-" +
// "insecure" or "@" + "/nonexistent/args.txt" then reach real parser branches.
const std::vector<std::string> kPieces = {
    "-",
    "--",
    "=",
    "@",
    "no-",
    "h",
    "c",
    "s",
    "x",
    "help",
    "config",
    "scrape_uri",
    "insecure",
    "rate_limit_interval",
    "rate_limit_size",
    "use_ratelimit",
    "help-man",
    "completion-bash",
    "1",
    "2.9",
    "-3",
    "1e3",
    "1e400",
    "nan",
    "inf",
    "5",
    "ms",
    "h",
    "µs",
    "http://h/m",
    "ftp://x",
    " ",
    "#",
    "\xff",
    "\n",
    "/nonexistent/args.txt",
    "",
};

// Builds one word from one to four pieces picked with replacement. For example, the picks "--",
// "config" and "=" give "--config=", an option with an empty value.
std::string RandomWord(std::mt19937_64& random) {
  std::uniform_int_distribution<int> count(1, 4);
  std::uniform_int_distribution<std::size_t> pick(0, kPieces.size() - 1);
  std::string word;
  for (int i = count(random); i > 0; --i) word += kPieces[pick(random)];
  return word;
}

// Reduces an outcome to one string: the error message, or the action's numeric value followed by
// the printed word list. Two parses can then be compared by what they report.
std::string Describe(const std::expected<Outcome, errors::Error>& outcome) {
  if (!outcome) return "error: " + outcome.error().Message();
  return "action " + std::to_string(static_cast<int>(outcome->action)) + " " +
         testing::PrintToString(outcome->words);
}

// Accepts a message only if it begins with one of these prefixes, so any new kind of parser error
// text must be added here or the fuzz test fails.
bool KnownError(const std::string& message) {
  for (const char* prefix :
       {"unknown long flag '", "unknown short flag '", "expected argument for flag '", "flag '",
        "unexpected ", "time: ", "strconv.ParseFloat: parsing ", "failed to open arguments file ",
        "failed to read arguments from ", "expected @ file to expand arguments from"}) {
    if (message.starts_with(prefix)) return true;
  }
  return false;
}

// Each round parses the same vector on two fresh applications. The second parse runs after the
// first has already set option values, so any state left behind would show up as a different
// answer.
TEST(ParseFuzzTest, RandomVectorsAreAnsweredConsistently) {
  std::mt19937_64 random(20240611);
  std::uniform_int_distribution<int> length(0, 6);
  for (int round = 0; round < 20000; ++round) {
    std::vector<std::string> args;
    // Lengths run from 0 to 6, so the empty vector is among the inputs.
    for (int i = length(random); i > 0; --i) args.push_back(RandomWord(random));
    SCOPED_TRACE(testing::PrintToString(args));
    auto first = ServiceApplication();
    const auto once = first->Parse(args);
    auto second = ServiceApplication();
    const auto twice = second->Parse(args);
    ASSERT_EQ(Describe(once), Describe(twice));
    if (!once) {
      ASSERT_TRUE(KnownError(once.error().Message())) << once.error().Message();
    }
  }
}

}  // namespace
}  // namespace flags
