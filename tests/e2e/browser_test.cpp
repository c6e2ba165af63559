// A real browser, headless Chromium, loads the landing page from the running service: the
// rendered document has the title, heading, both links in order and the version line, and a
// screenshot is kept as an artifact of the test run.
#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/process.h"
#include "tests/support/service.h"
#include "tests/support/temp_dir.h"

namespace e2e {
namespace {

using testsupport::Service;

constexpr char kChromium[] = "/usr/bin/chromium";

// Runs Chromium once with `action` on `url`; returns what it wrote on its standard output.
std::optional<std::string> RunChromium(const std::string& action, const std::string& url) {
  testsupport::TempDir profile;  // a fresh profile: no state from earlier runs
  testsupport::ProcessOptions options;
  options.args = {kChromium,
                  "--headless",
                  "--no-sandbox",
                  "--disable-gpu",
                  "--disable-quic",
                  "--no-first-run",
                  "--disable-background-networking",
                  "--disable-component-update",
                  "--disable-sync",
                  "--window-size=1280,800",
                  "--user-data-dir=" + (profile / "profile").string(),
                  action,
                  url};
  options.output_dir = profile.path();
  testsupport::Process chromium(std::move(options));
  std::optional<int> status = chromium.Wait(std::chrono::seconds(120));
  if (status != 0) {
    ADD_FAILURE() << "chromium " << action << " ended with "
                  << (status ? std::to_string(*status) : "a time-out") << ":\n"
                  << chromium.Stderr();
    return std::nullopt;
  }
  return chromium.Stdout();
}

TEST(BrowserE2ETest, ChromiumRendersTheLandingPage) {
  if (!std::filesystem::exists(kChromium)) GTEST_SKIP() << "no " << kChromium;
  Service service;
  ASSERT_TRUE(service.Ready()) << service.Output();
  const std::string url = "http://127.0.0.1:" + std::to_string(service.port()) + "/";

  std::optional<std::string> dom = RunChromium("--dump-dom", url);
  ASSERT_TRUE(dom.has_value());
  EXPECT_NE(dom->find("<title>fwtally</title>"), std::string::npos) << *dom;
  EXPECT_NE(dom->find("<h1>fwtally</h1>"), std::string::npos) << *dom;
  const auto metrics = dom->find(R"(<a href="/metrics">Metrics</a>)");
  const auto health = dom->find(R"(<a href="/healthz">Health Check</a>)");
  ASSERT_NE(metrics, std::string::npos) << *dom;
  ASSERT_NE(health, std::string::npos) << *dom;
  EXPECT_LT(metrics, health);
  EXPECT_NE(dom->find(R"(<p class="version">Version: 1.0.0</p>)"), std::string::npos) << *dom;

  const std::filesystem::path artifacts = FWTALLY_ARTIFACT_DIR;
  std::filesystem::create_directories(artifacts);
  const std::filesystem::path screenshot = artifacts / "landing_page.png";
  std::filesystem::remove(screenshot);
  ASSERT_TRUE(RunChromium("--screenshot=" + screenshot.string(), url).has_value());
  ASSERT_TRUE(std::filesystem::exists(screenshot));
  EXPECT_EQ(testsupport::ReadFile(screenshot).substr(0, 8), "\x89PNG\r\n\x1a\n");
}

}  // namespace
}  // namespace e2e
