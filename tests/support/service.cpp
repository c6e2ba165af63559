/*
 * Runs the built fwtally in its own temp directory. The constructor writes a counting fake
 * iptables-save into bin/, writes a configuration file, and starts the binary with bin/ first on
 * its PATH. It then polls /healthz until the service is ready or the process ends. ToolRuns reads
 * the fake tool's run counter, and Log and Output collect what the service wrote for failure
 * messages.
 */
#include "tests/support/service.h"

#include <algorithm>
#include <csignal>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "pkg/utils/quote.h"
#include "tests/support/fake_tool.h"

namespace testsupport {
namespace {

// A YAML single-quoted scalar: every character stands for itself, a quote is doubled.
std::string YamlQuote(std::string_view text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

}  // namespace

// The port is fixed first because the configuration file and Get both use it.
Service::Service(ServiceOptions options) : port_(options.port != 0 ? options.port : FreePort()) {
  const std::filesystem::path bin = dir_ / "bin";
  std::filesystem::create_directory(bin);
  const std::filesystem::path dump = dir_.WriteFile("dump.txt", options.dump);
  const std::filesystem::path counter = dir_ / "tool_runs";
  // The run is counted before anything else, so that a run the service gave up on counts too.
  WriteFakeTool(bin, fmt::format("echo run >> {0}\n"
                                 "RUN=$(wc -l < {0})\n"
                                 "DUMP={1}\n"
                                 "{2}",
                                 utils::ShellQuote(counter.string()),
                                 utils::ShellQuote(dump.string()), options.tool));

  std::string config = fmt::format(
      "log:\n"
      "  level: debug\n"
      "  log_path: {}\n"
      "  max_size: {}\n"
      "  max_age: {}\n"
      "address: 127.0.0.1\n"
      "port: {}\n",
      LogFile().string(), options.max_size, options.max_age, port_);
  // YAML single quotes keep any characters of the path literal.
  if (options.metrics_path) config += "metricsPath: " + YamlQuote(*options.metrics_path) + "\n";
  const std::filesystem::path config_file = dir_.WriteFile("fwtally.yaml", config);

  ProcessOptions process;
  process.args = {FwtallyBinary().string(), "--config=" + config_file.string()};
  process.args.insert(process.args.end(), options.args.begin(), options.args.end());
  process.env_overrides["PATH"] = PathWithFirst(bin);
  // The output files go in the service's temp dir, so they are removed along with it.
  process.output_dir = dir_.path();
  process_ = std::make_unique<Process>(std::move(process));
  if (!options.wait_until_ready) return;

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Stops waiting as soon as the process has ended, since it can then never answer; ready_ stays
  // false.
  while (std::chrono::steady_clock::now() < deadline && process_->Running()) {
    if (auto reply = Get("/healthz"); reply && reply->status == 200) {
      ready_ = true;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// The wait is bounded, and Process's destructor kills and reaps the process if SIGTERM did not end
// it.
Service::~Service() {
  if (process_->Running()) {
    process_->Signal(SIGTERM);
    process_->Wait(std::chrono::seconds(10));
  }
}

int Service::ToolRuns() const {
  const std::filesystem::path counter = dir_ / "tool_runs";
  std::error_code ec;
  if (!std::filesystem::exists(counter, ec)) return 0;
  // One line per run, so the newline count is the run count; a missing file means zero runs.
  return static_cast<int>(std::ranges::count(ReadFile(counter), '\n'));
}

bool Service::WaitForToolRuns(int runs, std::chrono::milliseconds patience) const {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (ToolRuns() < runs) {
    // Returns true if the count reaches `runs` before the deadline, rechecking every 10 ms.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

std::string Service::Log() const {
  std::error_code ec;
  // A log file that does not exist, or a path that is not a regular file, yields empty text
  // instead of a read.
  return std::filesystem::is_regular_file(LogFile(), ec) ? ReadFile(LogFile()) : std::string();
}

std::string Service::Output() const {
  return "stdout:\n" + process_->Stdout() + "\nstderr:\n" + process_->Stderr();
}

}  // namespace testsupport
