// The command line as an operator meets it: the built binary, invoked through a path of its own,
// with its error line, help screen, exit statuses and shell completion.
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

// A status of -1 stands for a process that did not end within the wait.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// The help screen at 80 columns; the config line ends with two blanks.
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

// Only a prefix of the version log line: ExpectVersionThen checks that stderr starts with it.
constexpr char kVersionLine[] = "level=info msg=\"fwtally version: 1.0.0";

class CommandLineTest : public testing::Test {
 protected:
  void SetUp() override {
    // The program is reached through a symlink named fwtally inside dir_/x; the name in its error
    // line comes from the path it is invoked by.
    std::filesystem::create_directory(dir_ / "x");
    std::filesystem::create_symlink(testsupport::FwtallyBinary(), program_);
  }

  Outcome Start(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
    args.insert(args.begin(), program_.string());
    // An 80-column width unless the caller sets COLUMNS, so the help text matches kHelp80.
    if (!env.contains("COLUMNS")) env["COLUMNS"] = "80";
    // Relative names such as @args.txt resolve against the temporary directory, where the tests
    // write their files.
    testsupport::Process process({args, env, dir_.path(), dir_.path()});
    Outcome run;
    const auto status = process.Wait(30s);
    // EXPECT rather than ASSERT, so the output is still collected for a run that timed out.
    EXPECT_TRUE(status.has_value()) << "still running";
    run.status = status.value_or(-1);
    run.out = process.Stdout();
    run.err = process.Stderr();
    return run;
  }

  // A shell command run with $PROG naming the program.
  Outcome Shell(const std::string& shell, const std::string& command) {
    // zsh reads $HOME/.zshenv even under -c, so HOME points at the temporary directory.
    testsupport::Process process({{shell, "-c", command},
                                  {{"PROG", program_.string()}, {"HOME", dir_.path().string()}},
                                  dir_.path(),
                                  dir_.path()});
    Outcome run;
    // A time-out is not reported here; its -1 status fails the caller's status check instead.
    run.status = process.Wait(30s).value_or(-1);
    run.out = process.Stdout();
    run.err = process.Stderr();
    return run;
  }

  testsupport::TempDir dir_;
  std::filesystem::path program_ = dir_ / "x" / "fwtally";
};

// Everything the program writes to stderr before parsing is its version line.
void ExpectVersionThen(const std::string& err, const std::string& tail) {
  EXPECT_TRUE(err.starts_with(kVersionLine)) << err;
  // Guards the subtraction below: a stderr shorter than the tail would wrap the unsigned size, and
  // substr would throw.
  ASSERT_GE(err.size(), tail.size()) << err;
  EXPECT_EQ(err.substr(err.size() - tail.size()), tail);
  // The head is everything before the expected tail; with no "error" in it, the tail's line is the
  // only error report.
  const std::string head = err.substr(0, err.size() - tail.size());
  EXPECT_EQ(head.find("error"), std::string::npos) << head;
}

TEST_F(CommandLineTest, BadCommandLinesEndWithTheErrorLine) {
  // The comment line must not be taken as the value of --config, so @args.txt fails just as a bare
  // --config does.
  dir_.WriteFile("args.txt", "--config\n# comment\n");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"--foo"}, "unknown long flag '--foo'"},
      {{"--help", "--foo"}, "unknown long flag '--foo'"},
      {{"-x"}, "unknown short flag '-x'"},
      {{"--no-config"}, "unknown long flag '--no-config'"},
      {{"--config"}, "expected argument for flag '--config'"},
      {{"@args.txt"}, "expected argument for flag '--config'"},
      {{"--insecure=true"}, "unexpected true"},
      {{"--", "x"}, "unexpected x"},
      {{"-c", "a", "-c", "b"}, "flag 'config' cannot be repeated"},
      {{"--rate_limit_size=abc"}, "strconv.ParseFloat: parsing \"abc\": invalid syntax"},
      {{"--rate_limit_interval=5"}, "time: missing unit in duration \"5\""},
      {{"@missing.txt"},
       "failed to open arguments file \"missing.txt\": No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const Outcome run = Start(c.args);
    // Each bad command line ends with status 1, nothing on stdout, and the error line last on
    // stderr.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    ExpectVersionThen(run.err, "fwtally: error: " + c.message + ", try --help\n");
  }
}

TEST_F(CommandLineTest, ApplicationNameIsTheInvokedName) {
  const auto other = dir_ / "x" / "other-name";
  std::filesystem::create_symlink(testsupport::FwtallyBinary(), other);
  // Started directly rather than through Start, so this run is made through the other symlink.
  testsupport::Process process({{other.string(), "--foo"}, {}, dir_.path(), dir_.path()});
  EXPECT_EQ(process.Wait(30s), 1);
  ExpectVersionThen(process.Stderr(), "other-name: error: unknown long flag '--foo', try --help\n");
}

TEST_F(CommandLineTest, HelpScreenOnStderrWithStatusZero) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"-h"}, {"--help"}, {"--help", "--rate_limit_size=abc"}, {"-hc", "x"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    const Outcome run = Start(args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    ExpectVersionThen(run.err, kHelp80);
  }
}

TEST_F(CommandLineTest, HelpWidthFollowsColumnsElseEighty) {
  const Outcome narrow = Start({"--help"}, {{"COLUMNS", "60"}});
  EXPECT_EQ(narrow.status, 0);
  // At 60 columns the descriptions wrap again; the tail starts at the flag lines, and the usage
  // header is left in the head.
  ExpectVersionThen(narrow.err,
                    "  -h, --help                    Show context-sensitive help\n"
                    "                                (also try --help-long and\n"
                    "                                --help-man).\n"
                    "  -s, --scrape_uri=SCRAPE_URI   Scrape URI\n"
                    "      --insecure                Ignore server certificate if\n"
                    "                                using https, Default: false.\n"
                    "  -c, --config=\"/etc/ozm-exporter/fwtally.yaml\"  \n"
                    "                                Configuration file\n"
                    "      --rate_limit_interval=1s  rate limit interval\n"
                    "      --rate_limit_size=100     rate limit size\n"
                    "      --use_ratelimit           use rate limit\n\n");
  // stderr is a file here, not a terminal: without a usable COLUMNS the width is 80.
  const Outcome fallback = Start({"--help"}, {{"COLUMNS", "wide"}});
  // "wide" is not a number, so the width falls back to 80.
  ExpectVersionThen(fallback.err, kHelp80);
}

TEST_F(CommandLineTest, HiddenBuiltInsWriteToStdout) {
  // Unlike --help, these built-ins write to stdout.
  const Outcome long_help = Start({"--help-long"});
  EXPECT_EQ(long_help.status, 0);
  EXPECT_TRUE(long_help.out.starts_with("usage: fwtally [<flags>]\n")) << long_help.out;
  EXPECT_NE(long_help.out.find("--completion-script-zsh"), std::string::npos);

  const Outcome completion = Start({"--completion-bash", "--"});
  EXPECT_EQ(completion.status, 0);
  // With "--" as the word, every long flag is offered in the order the help lists them, and the
  // hidden ones are left out.
  EXPECT_EQ(completion.out,
            "--help\n--scrape_uri\n--insecure\n--config\n--rate_limit_interval\n"
            "--rate_limit_size\n--use_ratelimit\n");
}

TEST_F(CommandLineTest, ManPageRendersWithoutWarnings) {
  // pipefail makes a failing --help-man fail the pipeline; the program's stderr is discarded so
  // that err holds only what man warns.
  const Outcome run = Shell("/bin/bash",
                            "set -o pipefail; \"$PROG\" --help-man 2>/dev/null | "
                            "MANWIDTH=80 man --warnings -l -");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  for (const char* text :
       {"NAME", "SYNOPSIS", "OPTIONS", "-c, --config=\"/etc/ozm-exporter/fwtally.yaml\"",
        "--rate_limit_interval=1s", "Ignore server certificate if using https"}) {
    EXPECT_NE(run.out.find(text), std::string::npos) << text << "\n" << run.out;
  }
}

TEST_F(CommandLineTest, ManPageHasAWhatisLine) {
  // lexgrog reads the page's NAME section and prints the whatis line built from it.
  const Outcome run = Shell("/bin/bash",
                            "set -o pipefail; \"$PROG\" --help-man 2>/dev/null >fwtally.1 && "
                            "lexgrog fwtally.1");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "fwtally.1: \"fwtally - Prometheus exporter of the Linux packet filter's rule and "
            "policy counters\"\n");
}

TEST_F(CommandLineTest, CompletionScriptsEndWithALineEnd) {
  for (const char* option : {"--completion-script-bash", "--completion-script-zsh"}) {
    SCOPED_TRACE(option);
    const Outcome run = Start({option});
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.out.ends_with("\n")) << run.out;
    // Exactly one line end: the script ends with one, and not with an extra empty line.
    EXPECT_FALSE(run.out.ends_with("\n\n")) << run.out;
  }
}

// Words of a command line as a shell array: each one single-quoted.
std::string ShellArray(const std::vector<std::string>& words) {
  // For {"-s", "x"} this gives ("$PROG" '-s' 'x').
  std::string out = "(\"$PROG\"";
  for (const std::string& word : words) out += " '" + word + "'";
  return out + ")";
}

TEST_F(CommandLineTest, BashCompletesTheOptions) {
  struct Case {
    std::vector<std::string> words;  // after the program; the last is being completed
    std::string want;
  };
  const std::vector<Case> cases = {
      {{"--rate"}, "--rate_limit_interval\n--rate_limit_size\n"},
      {{"--c"}, "--config\n"},
      {{"-s", "x", "--u"}, "--use_ratelimit\n"},
      {{"--zzz"}, ""},
      {{"--config", ""}, ""},
      {{"-"},
       "--help\n--scrape_uri\n--insecure\n--config\n--rate_limit_interval\n--rate_limit_size\n"
       "--use_ratelimit\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    // COMP_CWORD is words.size() because index 0 holds the program. Exit 9 marks a script that
    // failed to load, exit 8 one that registered no completion for fwtally. The printf is guarded
    // because printf with no arguments still prints an empty line, and an empty reply must give no
    // output.
    const Outcome run = Shell(
        "/bin/bash",
        "source <(\"$PROG\" --completion-script-bash 2>/dev/null) || exit 9\n"
        "complete -p fwtally >/dev/null || exit 8\n"
        "COMP_WORDS=" +
            ShellArray(c.words) + "\n" + "COMP_CWORD=" + std::to_string(c.words.size()) + "\n" +
            "_fwtally_bash_autocomplete\n"
            "[ ${#COMPREPLY[@]} -eq 0 ] || printf '%s\\n' \"${COMPREPLY[@]}\"\n");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, c.want);
  }
}

// zsh's completion builtins only work inside a completion widget, so they are stood in for by
// functions that print what the script hands them.
TEST_F(CommandLineTest, ZshCompletesTheOptions) {
  struct Case {
    std::vector<std::string> words;
    std::string want;
  };
  const std::vector<Case> cases = {
      {{"--"},
       "--help\n--scrape_uri\n--insecure\n--config\n--rate_limit_interval\n--rate_limit_size\n"
       "--use_ratelimit\n"},
      {{"-c", ""}, "<files>\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    const Outcome run =
        Shell("/usr/bin/zsh",
              "compadd() { [[ $1 == -a ]] && print -rl -- \"${(@P)2}\" }\n"
              "_files() { print -r -- '<files>' }\n"
              "compdef() { print -r -- \"compdef $*\" }\n"
              "source <(\"$PROG\" --completion-script-zsh 2>/dev/null) || exit 9\n"
              "words=" +
                  ShellArray(c.words) + "\n" + "CURRENT=" + std::to_string(c.words.size() + 1) +
                  "\n" + "_fwtally\n");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "compdef _fwtally fwtally\n" + c.want);
  }
}

}  // namespace
