/*
 * Tests the help screens, man page, width choice and shell completion generated from the service's
 * option set. Usage renders the short screen for a given width, with help texts wrapped in a
 * column to the right of the flag forms. LongUsage adds the hidden built-ins, ManPage emits man
 * macros, HelpWidth picks a width, and Completions lists candidates for the last word. Each test
 * builds its own application, so descriptions set in one test do not reach another.
 */
#include "pkg/flags/help.h"

#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "pkg/flags/completion.h"
#include "tests/pkg/flags/service_options.h"

namespace flags {
namespace {

// The config line ends with two blanks.
constexpr char kHelp80[] = R"(usage: fwtally [<flags>]

Flags:
  -h, --help                    Show context-sensitive help (also try
                                --help-long and --help-man).
  -s, --scrape_uri=SCRAPE_URI   Scrape URI
      --insecure                Ignore server certificate if using https,
                                Default: false.
  -c, --config="/etc/ozm-exporter/fwtally.yaml"  
                                Configuration file
      --rate_limit_interval=1s  rate limit interval
      --rate_limit_size=100     rate limit size
      --use_ratelimit           use rate limit

)";

// The help column still starts at character 32 at 60 columns; only the wrapping moves. For
// example, "Show context-sensitive help" ends at column 59, so "(also" would pass 60 and goes to
// the next line. In both widths the config form is wider than the left column, so its help text
// sits on its own line.
constexpr char kHelp60[] = R"(usage: fwtally [<flags>]

Flags:
  -h, --help                    Show context-sensitive help
                                (also try --help-long and
                                --help-man).
  -s, --scrape_uri=SCRAPE_URI   Scrape URI
      --insecure                Ignore server certificate if
                                using https, Default: false.
  -c, --config="/etc/ozm-exporter/fwtally.yaml"  
                                Configuration file
      --rate_limit_interval=1s  rate limit interval
      --rate_limit_size=100     rate limit size
      --use_ratelimit           use rate limit

)";

TEST(HelpTest, ScreenAtEightyAndSixtyColumns) {
  auto app = ServiceApplication();
  EXPECT_EQ(Usage(*app, 80), kHelp80);
  EXPECT_EQ(Usage(*app, 60), kHelp60);
}

// The limit comes from the layout: the help column starts at 32 and the longest help word,
// "context-sensitive", has 17 characters, so 32 + 17 = 49.
TEST(HelpTest, NoHelpLineIsWiderThanTheScreen) {
  auto app = ServiceApplication();
  // From 49 columns on, the longest word fits beside the left column.
  for (int width = 49; width <= 120; ++width) {
    SCOPED_TRACE(width);
    const std::string screen = Usage(*app, width);
    std::size_t start = 0;
    // Checks every newline-terminated line. The trailing-blank check also covers wrap points,
    // where the space between two words must be dropped rather than left at the end of the line.
    for (std::size_t end; (end = screen.find('\n', start)) != std::string::npos; start = end + 1) {
      const std::string line = screen.substr(start, end - start);
      // Only the overlong config form may pass the edge; its help sits on the next line.
      if (line.starts_with("  -c, --config=")) continue;
      EXPECT_LE(line.size(), static_cast<std::size_t>(width)) << line;
      EXPECT_FALSE(line.ends_with(" ")) << line;
    }
  }
}

// At 10 columns no word fits to the right of the 32-character left part. Each word then goes on
// its own line at full length instead of being cut, while the first word still stays on the flag's
// line.
TEST(HelpTest, WordsLongerThanTheSpaceStandAlone) {
  auto app = ServiceApplication();
  const std::string screen = Usage(*app, 10);
  EXPECT_NE(screen.find("  -h, --help                    Show\n"
                        "                                context-sensitive\n"
                        "                                help\n"),
            std::string::npos)
      << screen;
}

// A bare application shows --help without -h. Options without a short form are indented to line up
// with those that have one, a default replaces the value placeholder (=3 instead of =COUNT), and a
// boolean flag shows no placeholder. The help column here starts at 19, set by the widest form,
// "--name=NAME".
TEST(HelpTest, OptionsWithoutShortFormsOrDefaults) {
  Application app("tool");
  std::string text;
  std::int64_t number = 0;
  bool flag = false;
  app.Text("name", "A name", &text);
  app.Integer("count", "How many", &number).Short('n').Default("3");
  app.Flag("verbose", "Talk more", &flag).Short('v');
  EXPECT_EQ(Usage(app, 80), R"(usage: tool [<flags>]

Flags:
      --help       Show context-sensitive help (also try --help-long and
                   --help-man).
      --name=NAME  A name
  -n, --count=3    How many
  -v, --verbose    Talk more

)");
}

// Each name is searched for with a six-space indent and a following blank, so only a whole
// long-only option name matches, not the prefix of a longer one.
TEST(HelpTest, LongHelpListsTheHiddenBuiltIns) {
  auto app = ServiceApplication();
  const std::string screen = LongUsage(*app, 80);
  EXPECT_TRUE(screen.starts_with("usage: fwtally [<flags>]\n\nFlags:\n")) << screen;
  for (const char* name :
       {"--help-long", "--help-man", "--completion-bash", "--completion-script-bash",
        "--completion-script-zsh", "--use_ratelimit"}) {
    EXPECT_NE(screen.find(std::string("      ") + name + " "), std::string::npos) << name;
  }
}

// Asks HelpWidth about the write end of a pipe while COLUMNS takes each value in turn. Only whole
// positive numbers are used; unset, empty, non-numeric, negative or trailing-garbage values fall
// back to 80.
TEST(HelpTest, WidthFromColumnsThenTerminalThenEighty) {
  const char* saved = getenv("COLUMNS");
  // The old value is copied now, because setenv may overwrite the string that getenv returned, and
  // it is put back at the end.
  const std::string restore = saved ? saved : "";
  struct Case {
    const char* columns;  // nullptr: unset
    int want;
  };
  // A pipe is no terminal, so everything that is not a whole number falls back to 80.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  for (const Case& c : std::vector<Case>{{"120", 120},
                                         {"60", 60},
                                         {nullptr, 80},
                                         {"", 80},
                                         {"abc", 80},
                                         {"-5", 80},
                                         {"7x", 80}}) {
    SCOPED_TRACE(c.columns ? c.columns : "(unset)");
    if (c.columns) {
      setenv("COLUMNS", c.columns, 1);
    } else {
      unsetenv("COLUMNS");
    }
    EXPECT_EQ(HelpWidth(fds[1]), c.want);
  }
  close(fds[0]);
  close(fds[1]);
  if (saved) {
    setenv("COLUMNS", restore.c_str(), 1);
  } else {
    unsetenv("COLUMNS");
  }
}

// The title line holds the upper-cased name and section 1. Each option is a .TP item with dashes
// escaped as \- and bold or italic set by \fB and \fI. Completion built-ins do not appear anywhere
// on the page.
TEST(HelpTest, ManPageListsTheVisibleOptions) {
  auto app = ServiceApplication();
  const std::string page = ManPage(*app);
  EXPECT_TRUE(page.starts_with(".TH \"FWTALLY\" 1\n.SH NAME\nfwtally\n")) << page;
  EXPECT_NE(page.find(".TP\n\\fB\\-c\\fR, \\fB\\-\\-config\\fR=\\fI\"/etc/ozm\\-exporter/"
                      "fwtally.yaml\"\\fR\nConfiguration file\n"),
            std::string::npos)
      << page;
  EXPECT_EQ(page.find("completion"), std::string::npos) << page;
}

// whatis and apropos list a page only when its NAME line reads "name \- description".
TEST(HelpTest, ManPageNameLineCarriesTheFirstSentence) {
  struct Case {
    const char* description;
    const char* name_line;
  };
  // The NAME line keeps only the first sentence or first line, without its final period, with
  // dashes escaped. A period inside a word such as "v1.2" does not end the sentence, and an empty
  // description leaves the bare name with no " \- ".
  for (const Case& c : std::vector<Case>{
           {"Exporter of counters.", "fwtally \\- Exporter of counters\n"},
           {"First sentence. Second one.", "fwtally \\- First sentence\n"},
           {"First line\nsecond line.", "fwtally \\- First line\n"},
           {"Runs iptables-save -c", "fwtally \\- Runs iptables\\-save \\-c\n"},
           {"v1.2 exporter", "fwtally \\- v1.2 exporter\n"},
           {"", "fwtally\n"},
       }) {
    SCOPED_TRACE(c.description);
    auto app = ServiceApplication();
    app->SetDescription(c.description);
    const std::string page = ManPage(*app);
    EXPECT_TRUE(page.starts_with(std::string(".TH \"FWTALLY\" 1\n.SH NAME\n") + c.name_line +
                                 ".SH SYNOPSIS\n"))
        << page;
  }
}

// Only the last word matters. When it is absent, empty or looks like a flag, every visible long
// option is listed unfiltered. After an option that takes a value, after "--", or for a plain
// word, nothing is listed. "--config=/tmp" already carries its value, so the next word gets the
// full list.
TEST(CompletionTest, CandidatesForTheLastWord) {
  auto app = ServiceApplication();
  const std::string all =
      "--help\n--scrape_uri\n--insecure\n--config\n--rate_limit_interval\n--rate_limit_size\n"
      "--use_ratelimit\n";
  struct Case {
    std::vector<std::string> words;
    std::string want;
  };
  const std::vector<Case> cases = {
      {{}, all},
      {{""}, all},
      {{"--"}, all},
      {{"--rate"}, all},  // the shell keeps the ones that match
      {{"-"}, all},
      {{"--insecure", "--c"}, all},
      {{"--config", ""}, ""},  // a value: the shell offers files
      {{"-c", "/tm"}, ""},
      {{"--rate_limit_size", ""}, ""},
      {{"--config=/tmp", ""}, all},
      {{"--", ""}, ""},
      {{"word"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    EXPECT_EQ(Completions(*app, c.words), c.want);
  }
}

}  // namespace
}  // namespace flags
