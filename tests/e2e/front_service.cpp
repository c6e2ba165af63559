/*
 * Starts a fwtally process for an end-to-end test inside its own temporary directory, with a
 * generated YAML config and a shell-script iptables-save placed first on PATH. The constructor
 * writes both files, launches the process, then polls /healthz every 20 ms for up to 30 s, and
 * sets ready_ only on a 200 reply. If the process exits first, the loop ends and ready_ stays
 * false. ToolRuns and Log read files that the script or the service wrote into that directory. The
 * destructor sends SIGTERM and waits up to 10 s.
 */
#include "tests/e2e/front_service.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <fmt/format.h>

namespace e2e {

// dir_ is declared before port_ and process_, so the temporary directory exists before the body
// writes into it.
FrontService::FrontService(ServiceOptions options) : port_(testsupport::FreePort()) {
  const std::filesystem::path bin = dir_ / "bin";
  std::filesystem::create_directory(bin);
  // The counter is appended to before any output, so a run that the service started is
  // counted even when the service gives up on it.
  dir_.WriteFile("bin/iptables-save",
                 fmt::format("#!/bin/sh\n"
                             "echo run >> '{}'\n"
                             "printf '*filter\\n:INPUT ACCEPT [3:180]\\n"
                             "[5:300] -A INPUT -i lo -j ACCEPT\\nCOMMIT\\n'\n",
                             (dir_ / "tool_runs").string()),
                 std::filesystem::perms::owner_all);
  // Single quotes keep the metrics path's characters as they are; a quote inside is doubled.
  std::string quoted_path;
  // The value goes inside a YAML single-quoted scalar, so a name like it's becomes 'it''s' in the
  // config.
  for (char c : options.metrics_path) {
    quoted_path += c == '\'' ? std::string("''") : std::string(1, c);
  }
  const std::filesystem::path config = dir_.WriteFile(
      "fwtally.yaml", fmt::format("log:\n"
                                  "  level: debug\n"
                                  "  log_path: {}\n"
                                  "  max_size: 10MB\n"
                                  "  max_age: 168h\n"
                                  "address: 127.0.0.1\n"
                                  "port: {}\n"
                                  "metricsPath: '{}'\n",
                                  (dir_ / "exporter.log").string(), port_, quoted_path));

  testsupport::ProcessOptions process;
  process.args = {testsupport::FwtallyBinary().string(), "--config=" + config.string()};
  process.args.insert(process.args.end(), options.args.begin(), options.args.end());
  const char* path = std::getenv("PATH");
  // The fake tool's directory comes first, so it is found before any real iptables-save. When PATH
  // is unset, a plain system path is used after it.
  process.env_overrides["PATH"] = bin.string() + ":" + (path ? path : "/usr/bin:/bin");
  process.output_dir = dir_.path();
  process_ = std::make_unique<testsupport::Process>(std::move(process));

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Checking Running() lets a process that dies at start-up, for example on a bad config, end the
  // wait early instead of after 30 s.
  while (std::chrono::steady_clock::now() < deadline && process_->Running()) {
    // A failed request counts as not ready yet, like the refused connections seen while the
    // service is still starting.
    if (auto reply = Get("/healthz"); reply && reply->status == 200) {
      ready_ = true;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Wait's result is ignored here; tests that care about the exit status wait themselves.
FrontService::~FrontService() {
  process_->Signal(SIGTERM);
  process_->Wait(std::chrono::seconds(10));
}

int FrontService::ToolRuns() const {
  const std::filesystem::path counter = dir_ / "tool_runs";
  // The script creates the file on its first run, so a missing file means zero runs.
  if (!std::filesystem::exists(counter)) return 0;
  const std::string text = testsupport::ReadFile(counter);
  // Each run appends one "run" line, so three runs leave three line ends and return 3.
  return static_cast<int>(std::ranges::count(text, '\n'));
}

std::string FrontService::Log() const {
  const std::filesystem::path log = dir_ / "exporter.log";
  return std::filesystem::exists(log) ? testsupport::ReadFile(log) : std::string();
}

std::string FrontService::Output() const {
  return "stdout:\n" + process_->Stdout() + "\nstderr:\n" + process_->Stderr();
}

}  // namespace e2e
