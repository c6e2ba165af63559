/*
 * Checks that CheckScrapeSettings, run after the options are parsed, leaves the expected scrape
 * URI and logs the expected warnings. The fixture sends the standard logger's messages, as "level:
 * message" lines, into a string. Each table row registers the options on its own application,
 * parses its arguments, runs the check, then compares ScrapeUri() and the captured text. The rows
 * show that an unsupported or unparsable URI is dropped in favour of an empty default, while an
 * empty URI or an upper-case scheme gives no warning.
 */
#include "config/options.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pkg/flags/application.h"
#include "pkg/logger/logger.h"

namespace config {
namespace {

class CaptureOutput : public logger::Output {
 public:
  explicit CaptureOutput(std::string* text) : text_(text) {}
  std::expected<std::size_t, errors::Error> Write(std::string_view bytes) override {
    text_->append(bytes);
    return bytes.size();
  }

 private:
  std::string* text_;
};

// "level: message" per line, so that the test reads the messages and not the line format.
class PlainFormatter : public logger::Formatter {
 public:
  errors::Status Format(const logger::Entry& entry, std::string& out) override {
    out.append(logger::LevelName(entry.level)).append(": ").append(entry.message).append("\n");
    // An empty status means success; a filled one would report a formatting failure to the logger.
    return std::nullopt;
  }
};

// The logger as the check meets it: start-up phase (threshold info), its messages captured.
class CheckScrapeSettingsTest : public testing::Test {
 protected:
  void SetUp() override {
    // InitDefaultLog comes first so that the formatter and output are set on a logger in its
    // start-up state rather than one left over from another test.
    logger::InitDefaultLog();
    logger::StandardLogger().SetFormatter(std::make_unique<PlainFormatter>());
    logger::StandardLogger().SetOutput(std::make_unique<CaptureOutput>(&log_));
  }
  // The capture output holds a raw pointer to log_, which dies with the fixture, so the default
  // logger is restored before that happens.
  void TearDown() override { logger::InitDefaultLog(); }

  std::string log_;
};

TEST_F(CheckScrapeSettingsTest, WarningsAndTheScrapeUriLeftBehind) {
  struct Case {
    std::vector<std::string> args;
    std::string scrape_uri;
    std::string log;
  };
  const std::vector<Case> cases = {
      {{}, "", ""},
      {{"--scrape_uri=http://h/metrics"}, "http://h/metrics", ""},
      {{"-s", "HTTPS://h/metrics"}, "HTTPS://h/metrics", ""},
      {{"--scrape_uri="}, "", ""},
      {{"--scrape_uri=ftp://h/x"},
       "",
       "warning: Invalid scrape uri: unsupported scheme: ftp\n"
       "warning: Use default scrape uri: \n"},
      {{"--scrape_uri=/metrics"},
       "",
       "warning: Invalid scrape uri: unsupported scheme: \n"
       "warning: Use default scrape uri: \n"},
      {{"--scrape_uri=foo"},
       "",
       "warning: Invalid scrape uri: invalid URI format: parse \"foo\": invalid URI for request\n"
       "warning: Use default scrape uri: \n"},
      {{"--insecure"},
       "",
       "warning: Insecure mode enabled, this is not recommended for production "
       "use.\n"},
      {{"--no-insecure"}, "", ""},
      {{"--insecure", "-s", "x"},
       "",
       "warning: Invalid scrape uri: invalid URI format: parse \"x\": invalid URI for request\n"
       "warning: Use default scrape uri: \n"
       "warning: Insecure mode enabled, this is not recommended for production "
       "use.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    // The fixture and its log_ are shared by every row, so the text captured for the row before
    // must go.
    log_.clear();
    flags::Application app("fwtally");
    RegisterOptions(app);
    auto outcome = app.Parse(c.args);
    // Every row must parse; what is under test is the check's warnings, not parse errors.
    ASSERT_TRUE(outcome.has_value()) << outcome.error().Message();
    CheckScrapeSettings();
    EXPECT_EQ(ScrapeUri(), c.scrape_uri);
    EXPECT_EQ(log_, c.log);
  }
}

}  // namespace
}  // namespace config
