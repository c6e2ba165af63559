// The plain key=value form the service writes to stderr before its log file is set up.
#include "pkg/logger/text_formatter.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/pkg/logger/redirect.h"

namespace {

using logger::Entry;
using logger::Fields;
using logger::Level;

// Formats one message with stderr pointed at `stderr_fd` while the formatter looks at it.
std::string FormatWithStderr(int stderr_fd, Level level, std::string_view message,
                             const Fields& fields) {
  logger::TextFormatter formatter;
  Entry entry;
  entry.level = level;
  entry.message = message;
  entry.fields = &fields;
  std::string out;
  {
    // The formatter looks at stderr to choose its form, so the redirect must be in place while
    // Format runs; it is undone when the block ends.
    logtest::ScopedRedirect redirect(STDERR_FILENO, stderr_fd);
    // A set Status would mean a failure; every case here expects none.
    EXPECT_FALSE(formatter.Format(entry, out).has_value());
  }
  return out;
}

TEST(TextFormatterTest, NotATerminal) {
  struct Case {
    const char* name;
    Level level;
    std::string message;
    Fields fields;
    std::string want;
  };
  // Text made only of letters, digits and -._/@^+ stays bare; anything else, including non-ASCII
  // bytes, is quoted, with quotes, newlines and control bytes escaped.
  const Case cases[] = {
      {"version line keeps its line end inside the quotes",
       Level::kInfo,
       "fwtally version: 1.0.0\n",
       {},
       "level=info msg=\"fwtally version: 1.0.0\\n\"\n"},
      {"empty message is left out", Level::kInfo, "", {}, "level=info\n"},
      {"bare word", Level::kWarning, "ready", {}, "level=warning msg=ready\n"},
      {"every allowed punctuation stays bare",
       Level::kError,
       "a-b.c_d/e@f^g+h9Z",
       {},
       "level=error msg=a-b.c_d/e@f^g+h9Z\n"},
      {"blank, colon and quote force quoting",
       Level::kInfo,
       "Loaded config file from: /etc/x \"y\"",
       {},
       "level=info msg=\"Loaded config file from: /etc/x \\\"y\\\"\"\n"},
      {"equals sign forces quoting", Level::kDebug, "a=b", {}, "level=debug msg=\"a=b\"\n"},
      {"non-ASCII letters are quoted as they are",
       Level::kInfo,
       "caf\xc3\xa9",
       {},
       "level=info msg=\"caf\xc3\xa9\"\n"},
      {"control characters are escaped",
       Level::kInfo,
       "a\tb\x01",
       {},
       "level=info msg=\"a\\tb\\x01\"\n"},
      {"fields in sorted key order with default text forms",
       Level::kInfo,
       "scrape",
       {{"zone", std::string("a b")},
        {"count", std::int64_t{-5}},
        {"ok", true},
        {"bytes", std::uint64_t{18446744073709551615u}},
        {"ratio", 1e6},
        {"small", 0.25},
        {"error", errors::Error("exit status 1")},
        {"empty", std::string()}},
       "level=info msg=scrape bytes=18446744073709551615 count=-5 empty= "
       "error=\"exit status 1\" ok=true ratio=1e+06 small=0.25 zone=\"a b\"\n"},
      {"a later field with the same key wins",
       Level::kInfo,
       "x",
       {{"k", std::string("first")}, {"k", std::string("second")}},
       "level=info msg=x k=second\n"},
      {"fields without a message",
       Level::kInfo,
       "",
       {{"path", std::string("/healthz")}},
       "level=info path=/healthz\n"},
      {"level outside the table", static_cast<Level>(9), "x", {}, "level=unknown msg=x\n"},
  };
  // /dev/null is not a terminal, so every case takes the plain key=value form.
  const int devnull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FormatWithStderr(devnull, c.level, c.message, c.fields), c.want);
  }
  ::close(devnull);
}

TEST(TextFormatterTest, TerminalColoursLevelsAndPadsTheMessage) {
  logtest::PseudoTerminal pty;
  // Skips rather than fails where the system cannot give a pseudo-terminal.
  if (pty.slave() < 0) GTEST_SKIP() << "no pseudo-terminal available";
  struct Case {
    const char* name;
    Level level;
    std::string message;
    Fields fields;
    std::string want;
  };
  const std::string pad40(40, ' ');
  // On a terminal the level becomes four coloured capitals and the message is padded to 44
  // characters, then a blank; "ok!" gets 41 blanks. With fields the blank becomes two and each key
  // is coloured.
  const Case cases[] = {
      {"info, trailing line end removed",
       Level::kInfo,
       "ok!\n",
       {},
       "\x1b[36mINFO\x1b[0m ok!" + std::string(41, ' ') + " \n"},
      {"error with sorted coloured fields",
       Level::kError,
       "boom",
       {{"path", std::string("/x y")}, {"method", std::string("GET")}},
       "\x1b[31mERRO\x1b[0m boom" + pad40 +
           "  \x1b[31mmethod\x1b[0m=GET \x1b[31mpath\x1b[0m=\"/x y\"\n"},
      {"warning", Level::kWarning, "w", {}, "\x1b[33mWARN\x1b[0m w" + std::string(43, ' ') + " \n"},
      {"debug", Level::kDebug, "d", {}, "\x1b[37mDEBU\x1b[0m d" + std::string(43, ' ') + " \n"},
      {"panic and fatal are red",
       Level::kFatal,
       "f",
       {},
       "\x1b[31mFATA\x1b[0m f" + std::string(43, ' ') + " \n"},
      {"a long text is not cut",
       Level::kInfo,
       std::string(50, 'x'),
       {},
       "\x1b[36mINFO\x1b[0m " + std::string(50, 'x') + " \n"},
      {"width counts characters, not bytes",
       Level::kInfo,
       "\xc3\xa9",
       {},
       "\x1b[36mINFO\x1b[0m \xc3\xa9" + std::string(43, ' ') + " \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FormatWithStderr(pty.slave(), c.level, c.message, c.fields), c.want);
  }
}

// The first Format fixes the form for the formatter's lifetime: after seeing /dev/null, the later
// call with stderr on the terminal still gives the plain form.
TEST(TextFormatterTest, TerminalIsDecidedOnceAtTheFirstMessage) {
  logtest::PseudoTerminal pty;
  if (pty.slave() < 0) GTEST_SKIP() << "no pseudo-terminal available";
  const int devnull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  logger::TextFormatter formatter;
  const Fields none;
  Entry entry;
  entry.message = "x";
  entry.fields = &none;
  std::string first, second;
  {
    logtest::ScopedRedirect redirect(STDERR_FILENO, devnull);
    formatter.Format(entry, first);
  }
  {
    logtest::ScopedRedirect redirect(STDERR_FILENO, pty.slave());
    formatter.Format(entry, second);
  }
  ::close(devnull);
  EXPECT_EQ(first, "level=info msg=x\n");
  EXPECT_EQ(second, first);
}

TEST(TextFormatterTest, TimeValueHasItsReadableForm) {
  ::setenv("TZ", "Asia/Shanghai", 1);
  ::tzset();
  // Midnight UTC of 6 May less one hour plus 8:09.12 is 23:08:09.12 UTC on 5 May, which is
  // 07:08:09.12 on 6 May at +0800; the fraction drops its trailing zero.
  const auto time = std::chrono::sys_days(std::chrono::year{2024} / 5 / 6) +
                    std::chrono::hours(7 - 8) + std::chrono::minutes(8) + std::chrono::seconds(9) +
                    std::chrono::milliseconds(120);
  EXPECT_EQ(logger::ValueText(logger::TimePoint(time)), "2024-05-06 07:08:09.12 +0800 CST");
}

}  // namespace
