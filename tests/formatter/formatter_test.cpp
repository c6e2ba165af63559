// The line format of the log file, in a fixed zone (+08:00).
#include "formatter/formatter.h"

#include <stdlib.h>
#include <time.h>

#include <gtest/gtest.h>

#include "formatter/timestamp.h"

namespace {

using logger::Caller;
using logger::Entry;
using logger::Fields;
using logger::Level;
using logger::TimePoint;

// Pins TZ so local-time output is fixed. TearDown unsets it and calls tzset again, so later tests
// see the system zone.
class ZoneTest : public ::testing::Test {
 protected:
  void SetUp() override { UseZone("Asia/Shanghai"); }
  void TearDown() override {
    ::unsetenv("TZ");
    ::tzset();
  }
  static void UseZone(const char* zone) {
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
};

// A wall-clock time of 6 May 2024 in the +08:00 zone.
TimePoint At(int hour, int minute, int second, std::int64_t nanos) {
  using namespace std::chrono;
  // The 8-hour shift turns +08:00 wall time into UTC: At(7, 8, 9, 0) is 23:08:09 UTC on 5 May, as
  // the UTC timestamp case shows.
  return TimePoint(duration_cast<system_clock::duration>(
      sys_days(year{2024} / 5 / 6).time_since_epoch() + hours(hour - 8) + minutes(minute) +
      seconds(second) + nanoseconds(nanos)));
}

std::string Format(const formatter::Formatter& f, Level level, TimePoint time,
                   std::string_view message, const Fields& fields, std::optional<Caller> caller) {
  Entry entry;
  entry.time = time;
  entry.level = level;
  entry.message = message;
  // Entry keeps only a pointer, so the fields must outlive the Format call; here they belong to
  // the caller.
  entry.fields = &fields;
  entry.caller = caller;
  std::string out;
  // Formats through a copy of f and requires an empty status, meaning no error. The output string
  // receives the formatted text.
  EXPECT_FALSE(formatter::Formatter(f).Format(entry, out).has_value());
  return out;
}

using FormatterTest = ZoneTest;

TEST_F(FormatterTest, DefaultLayouts) {
  struct Case {
    const char* name;
    Level level;
    TimePoint time;
    std::string message;
    Fields fields;
    std::optional<Caller> caller;
    std::string want;
  };
  const Caller server{"/build/internal/server/server", 123, "Run"};
  const Caller healthz{"/build/internal/server/server", 201, "healthzHandler"};
  // Default line: "[LEVEL] ", an RFC3339Nano time, two spaces, "[file:line]" or nothing, ":", a
  // space before each shown field, two spaces, the message, then "\n". Without fields this gives
  // ":  " before the message. Fractions lose trailing zeros, so 120 ms prints .12 and zero prints
  // none. Strings, bools, int64 and times are shown; the uint64, double and error fields are left
  // out.
  const Case cases[] = {
      {"worked example without fields",
       Level::kInfo,
       At(7, 8, 9, 120'000'000),
       "Server is running on 127.0.0.1:8080",
       {},
       server,
       "[INFO] 2024-05-06T07:08:09.12+08:00  [/build/internal/server/server:123]:  Server is "
       "running on 127.0.0.1:8080\n"},
      {"worked example with fields; the error field is left out",
       Level::kError,
       At(7, 8, 10, 500'000'000),
       "Failed to write healthz response to client",
       {{"method", std::string("GET")},
        {"path", std::string("/healthz")},
        {"error", errors::Error("broken pipe")}},
       healthz,
       "[ERROR] 2024-05-06T07:08:10.5+08:00  [/build/internal/server/server:201]: method=GET "
       "path=/healthz  Failed to write healthz response to client\n"},
      {"trailing line end leaves an empty line",
       Level::kError,
       At(7, 8, 9, 0),
       "ListenAndServe Error: address in use\n",
       {},
       server,
       "[ERROR] 2024-05-06T07:08:09+08:00  [/build/internal/server/server:123]:  ListenAndServe "
       "Error: address in use\n\n"},
      {"line ends inside span lines",
       Level::kWarning,
       At(7, 8, 9, 0),
       "one\ntwo",
       {},
       server,
       "[WARNING] 2024-05-06T07:08:09+08:00  [/build/internal/server/server:123]:  one\ntwo\n"},
      {"text fields are raw, other kinds of the four shown, the rest left out",
       Level::kDebug,
       At(7, 8, 9, 0),
       "m",
       {{"q", std::string("a b=c \"d\"")},
        {"u", std::uint64_t{7}},
        {"ok", true},
        {"f", 1.5},
        {"n", std::int64_t{-42}},
        {"off", false},
        {"t", At(1, 2, 3, 40)}},
       server,
       "[DEBUG] 2024-05-06T07:08:09+08:00  [/build/internal/server/server:123]: q=a b=c \"d\" "
       "ok=true n=-42 off=false t=2024-05-06 01:02:03.00000004 +0800 CST  m\n"},
      {"no caller: the bracket goes, the colon stays",
       Level::kInfo,
       At(7, 8, 9, 0),
       "Use default config",
       {},
       std::nullopt,
       "[INFO] 2024-05-06T07:08:09+08:00  :  Use default config\n"},
      {"placeholders inside the message stay",
       Level::kInfo,
       At(7, 8, 9, 0),
       "%levelname% %extends% %time% %filename% %lineno% %message%",
       {{"k", std::string("v")}},
       std::nullopt,
       "[INFO] 2024-05-06T07:08:09+08:00  : k=v  %levelname% %extends% %time% %filename% "
       "%lineno% %message%\n"},
      {"a field that only has left-out kinds",
       Level::kInfo,
       At(7, 8, 9, 0),
       "x",
       {{"e", errors::Error("boom")}},
       std::nullopt,
       "[INFO] 2024-05-06T07:08:09+08:00  :  x\n"},
      {"panic",
       Level::kPanic,
       At(7, 8, 9, 0),
       "x",
       {},
       std::nullopt,
       "[PANIC] 2024-05-06T07:08:09+08:00  :  x\n"},
      {"fatal",
       Level::kFatal,
       At(7, 8, 9, 0),
       "x",
       {},
       std::nullopt,
       "[FATAL] 2024-05-06T07:08:09+08:00  :  x\n"},
      {"trace",
       Level::kTrace,
       At(7, 8, 9, 0),
       "x",
       {},
       std::nullopt,
       "[TRACE] 2024-05-06T07:08:09+08:00  :  x\n"},
      {"outside the table",
       static_cast<Level>(-1),
       At(7, 8, 9, 0),
       "x",
       {},
       std::nullopt,
       "[UNKNOWN] 2024-05-06T07:08:09+08:00  :  x\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case uses a fresh default formatter.
    EXPECT_EQ(Format(formatter::Formatter(), c.level, c.time, c.message, c.fields, c.caller),
              c.want);
  }
}

TEST_F(FormatterTest, OwnLayoutsReplaceOnlyFirstOccurrences) {
  // Only the first %levelname% and %time% are replaced. In the time layout, "_2" pads the day with
  // a space ("May  6"), ".000" always gives three digits (.120), and MST prints the zone
  // abbreviation.
  const formatter::Formatter f("Jan _2 15:04:05.000 MST 2006",
                               "%levelname%|%time%|%message%|%levelname%|%time%");
  EXPECT_EQ(Format(f, Level::kInfo, At(7, 8, 9, 120'000'000), "hi", {}, std::nullopt),
            "INFO|May  6 07:08:09.120 CST 2024|hi|%levelname%|%time%");
}

TEST_F(FormatterTest, AppendsWithoutTouchingEarlierText) {
  const Fields none;
  Entry entry;
  entry.time = At(7, 8, 9, 0);
  entry.message = "x";
  entry.fields = &none;
  std::string out = "%message% %extends% ";
  // Format appends, so placeholders already in the output string are left as they are; an Entry's
  // default level prints as INFO.
  formatter::Formatter().Format(entry, out);
  EXPECT_EQ(out, "%message% %extends% [INFO] 2024-05-06T07:08:09+08:00  :  x\n");
}

TEST_F(ZoneTest, TimeStamps) {
  struct Case {
    const char* zone;
    TimePoint time;
    std::string_view layout;
    std::string want;
  };
  // Layouts use Go reference-time tokens. "XYZ+5:30" is a POSIX zone, where "+" means west of UTC,
  // so 23:08:09 UTC prints as 17:38:09-05:30. Day of year 127 for 6 May is 31+29+31+30+6. At
  // 00:00, "03" gives 12; ",00" gives two fixed digits (05), and ".999" trims to .05. "_2006"
  // prints "_" before the year. "Janet" stays literal, ".9x" with no nanoseconds leaves "x", and
  // ".01" is "." plus the month 05.
  const Case cases[] = {
      {"Asia/Shanghai", At(7, 8, 9, 120'000'000), formatter::kRFC3339Nano,
       "2024-05-06T07:08:09.12+08:00"},
      {"Asia/Shanghai", At(7, 8, 9, 0), formatter::kRFC3339Nano, "2024-05-06T07:08:09+08:00"},
      {"UTC", At(7, 8, 9, 1), formatter::kRFC3339Nano, "2024-05-05T23:08:09.000000001Z"},
      {"XYZ+5:30", At(7, 8, 9, 999'999'999), formatter::kRFC3339Nano,
       "2024-05-05T17:38:09.999999999-05:30"},
      {"Asia/Shanghai", At(7, 8, 9, 0), formatter::kTimeString, "2024-05-06 07:08:09 +0800 CST"},
      {"Asia/Shanghai", At(15, 4, 5, 0), "Monday, January 2 3:4:5 PM pm 002 __2 -07 Z07:00:00",
       "Monday, May 6 3:4:5 PM pm 127 127 +08 +08:00:00"},
      {"Asia/Shanghai", At(0, 0, 0, 50'000'000), "Mon Jan 02 03 04 05 06 ,00 .999 _2006",
       "Mon May 06 12 00 00 24 ,05 .05 _2024"},
      {"UTC", At(7, 8, 9, 0), "Z0700 -0700 MST", "Z +0000 UTC"},
      {"Asia/Shanghai", At(7, 8, 9, 0), "Janet .9x .01 15h", "Janet x .05 07h"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + std::string(c.layout));
    // Each case sets its own zone, overriding the one from SetUp.
    UseZone(c.zone);
    EXPECT_EQ(formatter::FormatTime(c.time, c.layout), c.want);
  }
}

}  // namespace
