// The log directory taken away while the service runs: scrapes go on, every lost line is
// reported on the standard error stream, and logging resumes once the directory is back.
#include <chrono>
#include <csignal>
#include <expected>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/load/load_checks.h"
#include "tests/support/service.h"

namespace load {
namespace {

namespace fs = std::filesystem;

TEST(LogDirectoryTest, LostDirectoryIsReportedAndLoggingResumesWhenItIsBack) {
  struct Case {
    std::string name;
    bool replace_with_file;  // root writes into any directory, but never into a regular file
  };
  for (const Case& c : {Case{"removed", false}, Case{"replaced by a regular file", true}}) {
    SCOPED_TRACE(c.name);
    // The fourth run holds its scrape until the test lets it go (at most ten seconds), so
    // that the shut-down waits while the directory comes back.
    testsupport::Service service(
        WithLoadDump({.tool = "if [ \"$RUN\" -eq 4 ]; then\n"
                              "  i=0\n"
                              "  while [ ! -e \"$DUMP.go\" ] && [ $i -lt 200 ]; do\n"
                              "    sleep 0.05; i=$((i+1))\n"
                              "  done\n"
                              "fi\n"
                              "cat \"$DUMP\"\n"}));
    ASSERT_TRUE(service.Ready()) << service.Output();
    ASSERT_EQ(LinesEndingWith(service.Log(), "Runing  fwtally").size(), 1u) << service.Log();

    fs::remove_all(service.LogDir());
    if (c.replace_with_file) service.dir().WriteFile("logs", "not a directory");
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(IsFullScrape(service.Get("/metrics"))) << i;

    std::expected<testsupport::HttpResponse, std::string> held;
    std::thread scrape([&] { held = service.Get("/metrics"); });
    ASSERT_TRUE(service.WaitForToolRuns(4, std::chrono::seconds(10)));
    // The signal and the start of the stop are logged while the directory is gone ...
    service.process().Signal(SIGTERM);
    EXPECT_TRUE(
        service.process().WaitForStdout("Shutting down server...", std::chrono::seconds(10)));
    // ... the rest, while the stop waits for the held scrape, after it is back.
    fs::remove_all(service.LogDir());
    fs::create_directory(service.LogDir());
    service.dir().WriteFile("dump.txt.go", "");
    EXPECT_EQ(service.process().Wait(std::chrono::seconds(10)), 0) << service.Output();
    scrape.join();

    const auto failures = LinesWhere(service.process().Stderr(), [](std::string_view line) {
      return line.starts_with("Failed to write to log, ");
    });
    EXPECT_GE(failures.size(), 2u)
        << service.Output();  // "service received signal", "Stopping Server"
    for (const std::string& line : failures) {
      EXPECT_NE(line.find(service.LogFile().string()), std::string::npos) << line;
    }
    const std::string log = service.Log();
    EXPECT_EQ(LinesEndingWith(log, "Exit exporter server completed").size(), 1u) << log;
    EXPECT_TRUE(LinesEndingWith(log, "Runing  fwtally").empty()) << "not a fresh file:\n" << log;
  }
}

}  // namespace
}  // namespace load
