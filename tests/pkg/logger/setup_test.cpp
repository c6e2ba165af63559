// The file phase of the process logger: levels, the line format in the file, and many threads
// logging across rotations.
#include "pkg/logger/setup.h"

#include <unistd.h>

#include <filesystem>
#include <map>
#include <numeric>
#include <regex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "tests/pkg/logger/redirect.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::TempDir;

constexpr auto kWeek = std::chrono::hours(168);

class SetupTest : public ::testing::Test {
 protected:
  void TearDown() override { logtest::ResetProcessLogger(); }
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// "[LEVEL] message" of a file line, without time and caller.
std::string LevelAndMessage(const std::string& line) {
  static const std::regex kLine(
      R"(\[([A-Z]+)\] \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{1,9})?(Z|[+-]\d\d:\d\d)  \[[^\]]+:\d+\]: (.*))");
  std::smatch match;
  if (!std::regex_match(line, match, kLine)) return "unparsed: " + line;
  return "[" + match[1].str() + "] " + match[4].str();
}

TEST_F(SetupTest, LevelRules) {
  struct Case {
    std::string level;
    std::vector<std::string> want;
  };
  const std::vector<std::string> from_info = {"[ERROR]  e", "[WARNING]  w", "[INFO]  i"};
  const auto unknown = [](std::string lowered) {
    return std::vector<std::string>{
        "[WARNING]  unknown log level: " + lowered + ", use default level: warn",
        "[WARNING]  support level is [debug,info,warn]", "[ERROR]  e", "[WARNING]  w"};
  };
  const std::vector<Case> cases = {
      {"info", from_info},
      {"INFO", from_info},
      {"Info", from_info},
      {"warn", {"[ERROR]  e", "[WARNING]  w"}},
      {"debug", {"[ERROR]  e", "[WARNING]  w", "[INFO]  i", "[DEBUG]  d"}},
      {"DEBUG", {"[ERROR]  e", "[WARNING]  w", "[INFO]  i", "[DEBUG]  d"}},
      {"warning", unknown("warning")},
      {"error", unknown("error")},
      {"", unknown("")},
      {"5", unknown("5")},
      {"WARNING", unknown("warning")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("level \"" + c.level + "\"");
    TempDir tmp;
    logger::Init(logger::NewFileRotator(tmp / "exporter.log", std::int64_t{10'000'000}, kWeek),
                 c.level);
    logger::Errorf("e");
    logger::Warnf("w");
    logger::Infof("i");
    logger::Debugf("d");
    logtest::ResetProcessLogger();  // closes the file
    std::vector<std::string> got;
    for (const std::string& line : Lines(ReadFile(tmp / "exporter.log"))) {
      got.push_back(LevelAndMessage(line));
    }
    EXPECT_EQ(got, c.want);
  }
}

TEST_F(SetupTest, FileLinesNameTheirCaller) {
  TempDir tmp;
  logger::Init(logger::NewFileRotator(tmp / "exporter.log", std::int64_t{10'000'000}, kWeek),
               "info");
  const int line = __LINE__ + 1;
  logger::WithFields({{"method", std::string("GET")}}).Infof("listening on {}", 8080);
  const std::string text = ReadFile(tmp / "exporter.log");
  const std::string want_tail = "  [" + std::string(__FILE__) + ":" + std::to_string(line) +
                                "]: method=GET  listening on 8080\n";
  EXPECT_TRUE(text.starts_with("[INFO] ")) << text;
  EXPECT_TRUE(text.ends_with(want_tail)) << text;
}

TEST_F(SetupTest, FileWriteFailuresGoToStderrAndLoggingResumes) {
  TempDir tmp;
  const fs::path blocker = tmp.WriteFile("logs", "");
  const fs::path path = tmp / "logs/exporter.log";
  logtest::CaptureFile err(STDERR_FILENO);
  logger::Init(logger::NewFileRotator(path, std::int64_t{10'000'000}, kWeek), "info");
  logger::Infof("lost one");
  logger::Errorf("lost two");
  const std::string complaint =
      "Failed to write to log, stat " + path.string() + ": not a directory\n";
  EXPECT_EQ(err.Read(), complaint + complaint);
  fs::remove(blocker);
  fs::create_directory(tmp / "logs");
  logger::Infof("back");
  EXPECT_EQ(err.Read(), complaint + complaint);
  ASSERT_EQ(Lines(ReadFile(path)).size(), 1u);
  EXPECT_EQ(LevelAndMessage(Lines(ReadFile(path))[0]), "[INFO]  back");
}

constexpr int kThreads = 4, kLines = 2'000;

// Logs kLines lines from each of kThreads threads into `path`, then reads back the numbers each
// thread's lines carry, oldest file first; every line must be whole.
std::map<int, std::vector<int>> LogFromThreads(const fs::path& path, std::int64_t max_size) {
  logger::Init(logger::NewFileRotator(path, max_size, kWeek), "info");
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int n = 0; n < kLines; ++n) logger::Infof("thread {} line {:04} end", t, n);
    });
  }
  for (std::thread& thread : threads) thread.join();
  logtest::ResetProcessLogger();

  std::map<int, std::vector<int>> seen;
  for (const std::string name : {".4", ".3", ".2", ".1", ""}) {
    const fs::path file = path.string() + name;
    EXPECT_TRUE(fs::exists(file)) << file;
    const std::string text = ReadFile(file);
    EXPECT_TRUE(text.ends_with('\n')) << file;
    for (const std::string& line : Lines(text)) {
      static const std::regex kMessage(R"(\[INFO\]  thread (\d+) line (\d+) end)");
      std::smatch match;
      const std::string rest = LevelAndMessage(line);
      EXPECT_TRUE(std::regex_match(rest, match, kMessage)) << line;
      if (match.empty()) continue;
      seen[std::stoi(match[1])].push_back(std::stoi(match[2]));
    }
  }
  EXPECT_FALSE(fs::exists(path.string() + ".5"));
  return seen;
}

TEST_F(SetupTest, ThreadsLoseNoLineAndSplitNoneAcrossManyRotations) {
  TempDir tmp;
  // About 150 lines a file: the run rotates some fifty times and the five files keep the newest
  // lines. Those are a tail of the order in which lines were logged, so a thread with any line
  // among them has all its later lines there too, without a hole, up to its last.
  const auto seen = LogFromThreads(tmp / "exporter.log", 20'000);
  ASSERT_FALSE(seen.empty());
  for (const auto& [thread, numbers] : seen) {
    SCOPED_TRACE("thread " + std::to_string(thread));
    EXPECT_EQ(numbers.back(), kLines - 1);
    for (std::size_t i = 1; i < numbers.size(); ++i) ASSERT_EQ(numbers[i], numbers[i - 1] + 1);
  }
}

TEST_F(SetupTest, ThreadsLoseNoLineWhenAllFilesAreKept) {
  TempDir tmp;
  // One line measures the run; a limit of a fifth of it less a margin gives four rotations,
  // so no file is deleted and every line must be found.
  logger::Init(logger::NewFileRotator(tmp / "probe.log", std::int64_t{1'000'000}, kWeek), "info");
  logger::Infof("thread {} line {:04} end", 0, 0);
  logtest::ResetProcessLogger();
  const auto line = static_cast<std::int64_t>(fs::file_size(tmp / "probe.log"));
  const auto seen = LogFromThreads(tmp / "exporter.log", line * kThreads * kLines * 2 / 9);
  std::size_t total = 0;
  for (const auto& [thread, numbers] : seen) {
    SCOPED_TRACE("thread " + std::to_string(thread));
    total += numbers.size();
    std::vector<int> all(kLines);
    std::iota(all.begin(), all.end(), 0);
    EXPECT_EQ(numbers, all);
  }
  EXPECT_EQ(total, static_cast<std::size_t>(kThreads * kLines));
}

TEST_F(SetupTest, NoRotatorKeepsTheOutput) {
  logtest::CaptureFile err(STDERR_FILENO);
  logger::Init(nullptr, "bogus");
  logger::Infof("dropped");
  EXPECT_EQ(err.Read(),
            "level=warning msg=\"unknown log level: bogus, use default level: warn\"\n"
            "level=warning msg=\"support level is [debug,info,warn]\"\n");
}

}  // namespace
