/*
 * Tests how Parse applies command lines to the service's options and what it reports. Each case
 * builds a fresh application with ServiceApplication, parses, and reads the values back through
 * getters in the config, exporter and server option code. The values therefore live outside the
 * application object, and a new application must bring back the defaults. Parse returns either an
 * Outcome, whose action says whether help, a man page, a completion script or completion
 * candidates were asked for, or an error whose message is compared word for word.
 */
#include "pkg/flags/application.h"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/pkg/flags/service_options.h"
#include "tests/support/temp_dir.h"

namespace flags {
namespace {

using namespace std::chrono_literals;
using Args = std::vector<std::string>;

// Every option value after a successful parse.
struct Values {
  // The defaults match the help screen: no scrape URI, the config path, 1s and 100, with the rate
  // limit off.
  std::string scrape_uri;
  std::string config = "/etc/ozm-exporter/fwtally.yaml";
  utils::Duration interval = 1s;
  std::int64_t size = 100;
  bool use_ratelimit = false;
};

// The getters are read in the struct's member order, so this brace list must follow that order.
Values Current() {
  return {config::ScrapeUri(), exporter::ConfigPath(), server::RateLimitInterval(),
          server::RateLimitSize(), server::UseRatelimit()};
}

void ExpectValues(const Values& got, const Values& want) {
  EXPECT_EQ(got.scrape_uri, want.scrape_uri);
  EXPECT_EQ(got.config, want.config);
  EXPECT_EQ(got.interval, want.interval);
  EXPECT_EQ(got.size, want.size);
  EXPECT_EQ(got.use_ratelimit, want.use_ratelimit);
}

TEST(ParseTest, ValidCommandLinesSetValues) {
  // Starts from the defaults and applies one change, so each case states only what differs.
  const auto with = [](auto change) {
    Values values;
    change(values);
    return values;
  };
  struct Case {
    std::string name;
    Args args;
    Values want;
  };
  // Integer values are read as a floating-point number and then converted: 2.9 gives 2 and -2.9
  // gives -2 (toward zero), 1e3 gives 1000, and NaN gives 0. Values outside the int64 range clamp
  // to its ends, as 1e300 and -Infinity show. A joined short value keeps everything after the
  // letter, so "-s=x" sets "=x".
  const std::vector<Case> cases = {
      {"no arguments", {}, {}},
      {"end of options alone", {"--"}, {}},
      {"config with =", {"--config=/tmp/x.yaml"}, with([](Values& v) {
         v.config = "/tmp/x.yaml";
       })},
      {"config next word", {"--config", "/tmp/x.yaml"}, with([](Values& v) {
         v.config = "/tmp/x.yaml";
       })},
      {"short joined", {"-c/tmp/x.yaml"}, with([](Values& v) { v.config = "/tmp/x.yaml"; })},
      {"short next word", {"-c", "/tmp/x.yaml"}, with([](Values& v) { v.config = "/tmp/x.yaml"; })},
      {"empty text", {"--config="}, with([](Values& v) { v.config = ""; })},
      {"value with =", {"--config=a=b"}, with([](Values& v) { v.config = "a=b"; })},
      {"short value with =", {"-s=x"}, with([](Values& v) { v.scrape_uri = "=x"; })},
      {"flag group", {"-sx", "-c", "y"}, with([](Values& v) {
         // "-sx" is -s with the joined value x, not a group of two flags; the comma expression
         // sets both fields.
         v.scrape_uri = "x", v.config = "y";
       })},
      {"flag", {"--use_ratelimit"}, with([](Values& v) { v.use_ratelimit = true; })},
      {"negated flag", {"--no-use_ratelimit"}, {}},
      {"integer", {"--rate_limit_size=7"}, with([](Values& v) { v.size = 7; })},
      {"integer truncated", {"--rate_limit_size=2.9"}, with([](Values& v) { v.size = 2; })},
      {"negative truncated", {"--rate_limit_size=-2.9"}, with([](Values& v) { v.size = -2; })},
      {"exponent", {"--rate_limit_size=1e3"}, with([](Values& v) { v.size = 1000; })},
      {"nan", {"--rate_limit_size=NaN"}, with([](Values& v) { v.size = 0; })},
      {"clamped high", {"--rate_limit_size=1e300"}, with([](Values& v) { v.size = INT64_MAX; })},
      {"clamped low", {"--rate_limit_size=-Infinity"}, with([](Values& v) { v.size = INT64_MIN; })},
      {"duration", {"--rate_limit_interval=500ms"}, with([](Values& v) { v.interval = 500ms; })},
      {"duration zero", {"--rate_limit_interval", "0"}, with([](Values& v) { v.interval = 0s; })},
      {"duration negative", {"--rate_limit_interval=-1.5s"}, with([](Values& v) {
         // The fraction applies to the unit: -1.5 s is -1500 ms.
         v.interval = -1500ms;
       })},
      {"duration micro sign", {"--rate_limit_interval=3\u00b5s"}, with([](Values& v) {
         // The micro-sign spelling of the microsecond unit is accepted, so 3µs is 3 microseconds.
         v.interval = 3us;
       })},
      {"everything",
       {"-s", "http://a/m", "--insecure", "-c", "c.yaml", "--rate_limit_interval=2h45m",
        "--rate_limit_size", "5", "--use_ratelimit"},
       {"http://a/m", "c.yaml", 2h + 45min, 5, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto app = ServiceApplication();
    auto outcome = app->Parse(c.args);
    ASSERT_TRUE(outcome.has_value()) << outcome.error().Message();
    // A successful parse of plain values asks for no action.
    EXPECT_EQ(outcome->action, Action::kNone);
    ExpectValues(Current(), c.want);
  }
}

// The first parse stores /a, 1 and true. An application that parses nothing afterwards must report
// the defaults again.
TEST(ParseTest, ReparsingStartsFromDefaults) {
  auto first = ServiceApplication();
  ASSERT_TRUE(first->Parse(Args{"--config=/a", "--rate_limit_size=1", "--use_ratelimit"}));
  auto second = ServiceApplication();
  ASSERT_TRUE(second->Parse(Args{}));
  ExpectValues(Current(), Values{});
}

TEST(ParseTest, BadCommandLinesGiveTheirMessage) {
  struct Case {
    Args args;
    std::string message;
  };
  // Negation works only for booleans ("--no-config" is unknown). In "-hx" the group is read letter
  // by letter, so x is reported. A next word that starts with "-" is never taken as a value, so
  // "-5" must be joined with "=". A flag and its negation count as a repeat. Boolean flags take no
  // value, so "true" is a stray word. A stray word is reported before a value that fails to
  // convert.
  const std::vector<Case> cases = {
      {{"--foo"}, "unknown long flag '--foo'"},
      {{"--foo=bar"}, "unknown long flag '--foo'"},
      {{"---config"}, "unknown long flag '---config'"},
      {{"--=x"}, "unknown long flag '--'"},
      {{"--no-config"}, "unknown long flag '--no-config'"},
      {{"--no-no-insecure"}, "unknown long flag '--no-no-insecure'"},
      {{"-x"}, "unknown short flag '-x'"},
      {{"-"}, "unknown short flag '-'"},
      {{"-\u00e9"}, "unknown short flag '-\u00e9'"},
      {{"-hx"}, "unknown short flag '-x'"},
      {{"--config"}, "expected argument for flag '--config'"},
      {{"-c"}, "expected argument for flag '-c'"},
      {{"--config", "--insecure"}, "expected argument for flag '--config'"},
      {{"-c", "-"}, "expected argument for flag '-c'"},
      {{"--rate_limit_size", "-5"}, "expected argument for flag '--rate_limit_size'"},
      {{"--config=a", "-c", "b"}, "flag 'config' cannot be repeated"},
      {{"--insecure", "--no-insecure"}, "flag 'insecure' cannot be repeated"},
      {{"--insecure=true"}, "unexpected true"},
      {{"x"}, "unexpected x"},
      {{"--", "x"}, "unexpected x"},
      {{"--", "--config"}, "unexpected --config"},
      {{"--", "--completion-bash"}, "unexpected --completion-bash"},
      {{"--rate_limit_size=abc", "x"}, "unexpected x"},
      {{"--rate_limit_interval=5"}, "time: missing unit in duration \"5\""},
      {{"--rate_limit_interval=5d"}, "time: unknown unit \"d\" in duration \"5d\""},
      {{"--rate_limit_interval=x"}, "time: invalid duration \"x\""},
      {{"--rate_limit_size=abc"}, "strconv.ParseFloat: parsing \"abc\": invalid syntax"},
      {{"--rate_limit_size="}, "strconv.ParseFloat: parsing \"\": invalid syntax"},
      {{"--rate_limit_size=0x10"}, "strconv.ParseFloat: parsing \"0x10\": invalid syntax"},
      {{"--rate_limit_size=1e400"}, "strconv.ParseFloat: parsing \"1e400\": value out of range"},
      {{"--rate_limit_size=a\tb"}, "strconv.ParseFloat: parsing \"a\\tb\": invalid syntax"},
      // Values are checked in the order given: the first bad one is reported.
      {{"--rate_limit_size=abc", "--rate_limit_interval=x"},
       "strconv.ParseFloat: parsing \"abc\": invalid syntax"},
      {{"@"}, "expected @ file to expand arguments from"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    auto app = ServiceApplication();
    auto outcome = app->Parse(c.args);
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error().Message(), c.message);
  }
}

// Help is decided after all words are read. It wins over values that fail to convert, over repeats
// and over stray words. It does not win over an unknown flag, a missing argument or an empty @
// word, which fail while the words are being read.
TEST(ParseTest, HelpWinsOverBadValuesButNotOverUnreadableWords) {
  struct Case {
    Args args;
    std::string error;  // empty: help
  };
  const std::vector<Case> cases = {
      {{"-h"}, ""},
      {{"--help"}, ""},
      {{"--help", "--rate_limit_size=abc"}, ""},
      {{"--rate_limit_interval=5", "-h"}, ""},
      {{"--help", "--insecure=true"}, ""},
      {{"--help", "x"}, ""},
      {{"-c", "a", "--config=b", "--help"}, ""},
      {{"--help", "--help"}, ""},
      {{"-hc", "x"}, ""},
      {{"--help", "--foo"}, "unknown long flag '--foo'"},
      {{"--foo", "--help"}, "unknown long flag '--foo'"},
      {{"--help", "--config"}, "expected argument for flag '--config'"},
      {{"--help", "@"}, "expected @ file to expand arguments from"},
      {{"--no-help"}, "<none>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    auto app = ServiceApplication();
    auto outcome = app->Parse(c.args);
    if (c.error.empty()) {
      ASSERT_TRUE(outcome.has_value()) << outcome.error().Message();
      EXPECT_EQ(outcome->action, Action::kHelp);
    } else if (c.error == "<none>") {
      ASSERT_TRUE(outcome.has_value()) << outcome.error().Message();
      EXPECT_EQ(outcome->action, Action::kNone);
    } else {
      ASSERT_FALSE(outcome.has_value());
      EXPECT_EQ(outcome.error().Message(), c.error);
    }
  }
}

// These built-ins are hidden from the short help but still accepted, and each maps to its own
// action.
TEST(ParseTest, HiddenBuiltInsAreAcceptedAndAsked) {
  const std::vector<std::pair<std::string, Action>> cases = {
      {"--help-long", Action::kHelpLong},
      {"--help-man", Action::kHelpMan},
      {"--completion-script-bash", Action::kCompletionScriptBash},
      {"--completion-script-zsh", Action::kCompletionScriptZsh},
  };
  for (const auto& [word, action] : cases) {
    SCOPED_TRACE(word);
    auto app = ServiceApplication();
    auto outcome = app->Parse(Args{word});
    ASSERT_TRUE(outcome.has_value()) << outcome.error().Message();
    EXPECT_EQ(outcome->action, action);
  }
}

// Once --completion-bash appears, the other words are collected instead of checked, so the unknown
// --foo gives no error. The built-in itself is left out, and the order of the rest is kept.
TEST(ParseTest, CompletionTakesEveryOtherWordEvenUnreadableOnes) {
  auto app = ServiceApplication();
  auto outcome = app->Parse(Args{"--foo", "--completion-bash", "--con"});
  ASSERT_TRUE(outcome.has_value()) << outcome.error().Message();
  EXPECT_EQ(outcome->action, Action::kCompletion);
  EXPECT_EQ(outcome->words, (Args{"--foo", "--con"}));
}

// An @ word is replaced by its file's lines, one word per line: CRLF endings are stripped, inner
// and edge spaces are kept, and lines starting with # are skipped. Nested @ lines expand too, and
// an @ word in value position is still expanded, so --config receives "/from/file".
TEST(ParseTest, ArgumentsFilesExpandInPlace) {
  testsupport::TempDir dir;
  const auto args = dir.WriteFile("args.txt", "--config\n/tmp/a.yaml\n# comment\n");
  const auto crlf = dir.WriteFile("crlf.txt", "--rate_limit_size\r\n7\r\n");
  const auto blanks = dir.WriteFile("blanks.txt", "-s\n  spaced out  \n");
  // The empty second line becomes an empty word that serves as the value of -s, which is why the
  // scrape URI ends up empty rather than giving a missing-argument error.
  const auto empty_line = dir.WriteFile("empty.txt", "-s\n\n");
  const auto nested = dir.WriteFile("nested.txt", "@" + args.string() + "\n--use_ratelimit");
  const auto value = dir.WriteFile("value.txt", "/from/file");
  // A file holding only a comment expands to no words, so the unknown --foo inside it is never
  // seen.
  const auto comment_only = dir.WriteFile("comment.txt", "#--foo\n");

  struct Case {
    Args args;
    std::string config = "/etc/ozm-exporter/fwtally.yaml";
    std::string scrape_uri;
    std::int64_t size = 100;
    bool use_ratelimit = false;
  };
  const std::vector<Case> cases = {
      {{"@" + args.string()}, "/tmp/a.yaml", "", 100, false},
      {{"@" + crlf.string()}, "/etc/ozm-exporter/fwtally.yaml", "", 7, false},
      {{"@" + blanks.string()}, "/etc/ozm-exporter/fwtally.yaml", "  spaced out  ", 100, false},
      {{"@" + empty_line.string()}, "/etc/ozm-exporter/fwtally.yaml", "", 100, false},
      {{"@" + nested.string()}, "/tmp/a.yaml", "", 100, true},
      {{"--config", "@" + value.string()}, "/from/file", "", 100, false},
      {{"@" + comment_only.string()}, "/etc/ozm-exporter/fwtally.yaml", "", 100, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    auto app = ServiceApplication();
    auto outcome = app->Parse(c.args);
    ASSERT_TRUE(outcome.has_value()) << outcome.error().Message();
    EXPECT_EQ(exporter::ConfigPath(), c.config);
    EXPECT_EQ(config::ScrapeUri(), c.scrape_uri);
    EXPECT_EQ(server::RateLimitSize(), c.size);
    EXPECT_EQ(server::UseRatelimit(), c.use_ratelimit);
  }

  // After "--" an @ word is a plain word.
  auto app = ServiceApplication();
  auto outcome = app->Parse(Args{"--", "@" + args.string()});
  ASSERT_FALSE(outcome.has_value());
  // The whole word, @ included, comes back as the stray word.
  EXPECT_EQ(outcome.error().Message(), "unexpected @" + args.string());
}

// A missing file gives the open message, and a directory gives the read message; both end with the
// system's error text. self.txt names itself twice, so its expansion would never end; it stops
// once more than 256 files have been read.
TEST(ParseTest, ArgumentsFileErrors) {
  testsupport::TempDir dir;
  const auto missing = dir / "missing.txt";
  const auto self = dir / "self.txt";
  dir.WriteFile("self.txt", "@" + self.string() + "\n@" + self.string() + "\n");
  std::filesystem::create_directory(dir / "sub");

  struct Case {
    Args args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"@" + missing.string()},
       "failed to open arguments file \"" + missing.string() + "\": No such file or directory"},
      {{"@" + (dir / "sub").string()},
       "failed to read arguments from \"" + (dir / "sub").string() + "\": Is a directory"},
      // A file that names itself would never end; it stops with an error instead.
      {{"@" + self.string()},
       "failed to read arguments from \"" + self.string() + "\": more than 256 arguments files"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    auto app = ServiceApplication();
    auto outcome = app->Parse(c.args);
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error().Message(), c.message);
  }
}

}  // namespace
}  // namespace flags
