// The process logger: threshold, fields, caller reporting, failure reports and LogOutput.
#include "pkg/logger/logger.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "pkg/logger/output.h"
#include "tests/pkg/logger/redirect.h"

namespace {

using logger::Level;

// Keeps the entries the logger hands over, caller included.
struct Seen {
  Level level;
  std::string message;
  // Left empty when the entry carries no caller, which is how the tests tell caller reporting off
  // from on.
  std::optional<std::string> file;
  std::uint_least32_t line = 0;
  std::size_t fields = 0;
};

// Records a Seen for each entry it formats and writes only the message and a newline, so written_
// holds the bare messages while seen_ holds level, caller and field count; returning nullopt
// reports success.
class RecordingFormatter : public logger::Formatter {
 public:
  explicit RecordingFormatter(std::vector<Seen>* seen) : seen_(seen) {}
  errors::Status Format(const logger::Entry& entry, std::string& out) override {
    // Copies the message into an owned string so the record keeps no reference into the entry
    // after Format returns.
    Seen s{entry.level, std::string(entry.message), std::nullopt, 0, entry.fields->size()};
    if (entry.caller) {
      s.file = std::string(entry.caller->file);
      s.line = entry.caller->line;
    }
    seen_->push_back(s);
    // append returns the string itself, so the newline lands after the message; "e" becomes "e\n".
    out.append(entry.message).push_back('\n');
    return std::nullopt;
  }

 private:
  std::vector<Seen>* seen_;
};

// Points the process logger at written_ and a RecordingFormatter over seen_ before each test, and
// TearDown restores the start-up stderr text form and info threshold for later tests.
class LoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    logger::StandardLogger().SetOutput(std::make_unique<logtest::StringOutput>(&written_));
    logger::StandardLogger().SetFormatter(std::make_unique<RecordingFormatter>(&seen_));
  }
  void TearDown() override { logtest::ResetProcessLogger(); }

  std::string written_;
  std::vector<Seen> seen_;
};

TEST_F(LoggerTest, ThresholdDropsLessSevereMessages) {
  struct Case {
    Level threshold;
    std::string want;
  };
  // Each threshold keeps its own level and every more severe one; Printf's "p" appears from info
  // down but not at warning, so Printf logs at info.
  const Case cases[] = {
      {Level::kError, "e\n"},
      {Level::kWarning, "e\nw\n"},
      {Level::kInfo, "e\nw\ni\np\n"},
      {Level::kDebug, "e\nw\ni\np\nd\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(logger::LevelName(c.threshold));
    // written_ keeps growing across iterations, so each threshold starts from an empty string.
    written_.clear();
    logger::StandardLogger().SetLevel(c.threshold);
    logger::Errorf("e");
    logger::Warnf("w");
    logger::Infof("i");
    logger::Printf("p");
    logger::Debugf("d");
    EXPECT_EQ(written_, c.want);
  }
}

// Counts how often fmt asks for its text form.
struct Costly {
  // Each format call increments the counter, so the printed number is also the count of format
  // calls.
  int* formatted;
};

}  // namespace

template <>
struct fmt::formatter<Costly> : fmt::formatter<int> {
  auto format(const Costly& costly, fmt::format_context& ctx) const {
    // Pre-increments before printing, so the first format prints 1 and the counter reads 1
    // afterwards.
    return fmt::formatter<int>::format(++*costly.formatted, ctx);
  }
};

namespace {

TEST_F(LoggerTest, DroppedMessageIsNeverFormatted) {
  int formatted = 0;
  // Debug is below the info threshold, so neither the plain call nor the field-carrying one may
  // format its arguments or reach the formatter.
  logger::Debugf("value {}", Costly{&formatted});
  logger::WithFields({{"k", std::string("v")}}).Debugf("value {}", Costly{&formatted});
  EXPECT_EQ(formatted, 0);
  EXPECT_TRUE(seen_.empty());
  logger::Infof("value {}", Costly{&formatted});
  // Exactly one format call, for the kept info message, which is why the text reads "value 1".
  EXPECT_EQ(formatted, 1);
  EXPECT_EQ(written_, "value 1\n");
}

TEST_F(LoggerTest, CallerIsTheLoggingStatementOnlyWhenSwitchedOn) {
  logger::Infof("off");
  logger::StandardLogger().SetReportCaller(true);
  // The expected line is the logging call just below, taken before caller reporting is checked.
  const auto line = __LINE__ + 1;
  logger::WithFields({{"a", std::string("b")}}).Warnf("on {}", 1);
  ASSERT_EQ(seen_.size(), 2u);
  // The first entry was logged before SetReportCaller(true), so it carries no caller.
  EXPECT_FALSE(seen_[0].file.has_value());
  ASSERT_TRUE(seen_[1].file.has_value());
  EXPECT_EQ(*seen_[1].file, __FILE__);
  EXPECT_EQ(seen_[1].line, line);
  EXPECT_EQ(seen_[1].level, Level::kWarning);
  EXPECT_EQ(seen_[1].message, "on 1");
  // The single field "a" reaches the formatter together with the message.
  EXPECT_EQ(seen_[1].fields, 1u);
}

TEST_F(LoggerTest, LogOutputPrintsUnchangedAndLogsFromInsideItself) {
  logger::StandardLogger().SetReportCaller(true);
  {
    logtest::CaptureFile out(STDOUT_FILENO);
    logger::LogOutput("Shutting down server...");
    logger::LogOutput("{} and {}", "a", 2);
    // Both calls print to stdout with no line end added, so their texts run together; the second
    // shows format arguments substituted.
    EXPECT_EQ(out.Read(), "Shutting down server...a and 2");
  }
  ASSERT_EQ(seen_.size(), 2u);
  EXPECT_EQ(seen_[0].message, "Shutting down server...");
  EXPECT_EQ(seen_[0].level, Level::kInfo);
  ASSERT_TRUE(seen_[0].file.has_value());
  // With caller reporting on, the caller recorded is a line inside output.cpp, not this test.
  EXPECT_TRUE(seen_[0].file->ends_with("pkg/logger/output.cpp")) << *seen_[0].file;
}

TEST_F(LoggerTest, LogOutputStillPrintsWhenInfoIsDropped) {
  // At warning the info entry from LogOutput is dropped, yet the text must still reach stdout.
  logger::StandardLogger().SetLevel(Level::kWarning);
  logtest::CaptureFile out(STDOUT_FILENO);
  logger::LogOutput("Shutting down server...");
  EXPECT_EQ(out.Read(), "Shutting down server...");
  EXPECT_TRUE(seen_.empty());
}

// Rejects every write, to exercise the logger's stderr report for failed writes.
class FailingOutput : public logger::Output {
 public:
  std::expected<std::size_t, errors::Error> Write(std::string_view) override {
    return std::unexpected(errors::Error("write /x: no space left on device"));
  }
};

// Appends partial text and then fails, so the test can check the partial text never reaches the
// output.
class FailingFormatter : public logger::Formatter {
 public:
  errors::Status Format(const logger::Entry&, std::string& out) override {
    out.append("half");
    return errors::Error("bad template");
  }
};

TEST_F(LoggerTest, FailuresAreReportedOnStderrAndLoggingGoesOn) {
  logtest::CaptureFile err(STDERR_FILENO);
  logger::StandardLogger().SetOutput(std::make_unique<FailingOutput>());
  logger::Infof("lost");
  logger::Errorf("lost too");
  logger::StandardLogger().SetOutput(std::make_unique<logtest::StringOutput>(&written_));
  logger::StandardLogger().SetFormatter(std::make_unique<FailingFormatter>());
  logger::Infof("never written");
  // Each message whose write fails gets its own stderr line with the error text; a formatter
  // failure uses a different prefix.
  EXPECT_EQ(err.Read(),
            "Failed to write to log, write /x: no space left on device\n"
            "Failed to write to log, write /x: no space left on device\n"
            "Failed to obtain reader, bad template\n");
  // The "half" appended by FailingFormatter is discarded.
  EXPECT_EQ(written_, "");
}

// A plain test rather than the fixture, since InitDefaultLog sets up the stderr form itself; the
// logger is reset once the capture has ended.
TEST(ProcessLoggerTest, StartUpFormOnStderr) {
  std::string text;
  {
    logtest::CaptureFile err(STDERR_FILENO);
    logger::InitDefaultLog();
    logger::Infof("{} version: {}\n", "fwtally", "1.0.0");
    logger::Debugf("hidden");
    logger::Infof("");
    logger::WithFields({{"method", std::string("GET")}, {"code", std::int64_t{500}}})
        .Errorf("Failed to write healthz response to client");
    text = err.Read();
  }
  logtest::ResetProcessLogger();
  // The debug line is dropped, an empty message yields only the level, and fields follow the
  // message in key order, so code comes before method.
  EXPECT_EQ(text,
            "level=info msg=\"fwtally version: 1.0.0\\n\"\n"
            "level=info\n"
            "level=error msg=\"Failed to write healthz response to client\" code=500 method=GET\n");
}

}  // namespace
