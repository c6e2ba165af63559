// A running fwtally for load and fault tests: its own port and log directory, a fake
// iptables-save whose behaviour each test writes, and views of the process from /proc.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/http_client.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace load {

struct ServiceOptions {
  // Shell text run by the fake iptables-save after it has counted its run. It sees $RUN (1 for
  // the first run, valid while runs do not overlap) and $DUMP (a file with a valid dump of
  // kDumpRules rules). Empty: print the dump.
  std::string tool = "cat \"$DUMP\"\n";
  std::vector<std::string> args = {};  // added after --config
  std::string max_size = "10MB";  // log rotation limits written into the configuration file
  std::string max_age = "168h";
};

// Rules in the dump the fake tool prints, all in one chain of the filter table.
inline constexpr int kDumpRules = 300;

class LoadService {
 public:
  // Starts the service and waits until /healthz answers; check Ready().
  explicit LoadService(ServiceOptions options = {});
  ~LoadService();  // SIGTERM, then a bounded wait (the Process kills what is left)
  LoadService(const LoadService&) = delete;
  LoadService& operator=(const LoadService&) = delete;

  bool Ready() const { return ready_; }
  int port() const { return port_; }
  pid_t pid() const { return process_->pid(); }
  testsupport::Process& process() { return *process_; }
  std::expected<testsupport::HttpResponse, std::string> Get(std::string_view target) const {
    return testsupport::HttpDo(port_, "GET", target);
  }

  // How often the service started iptables-save.
  int ToolRuns() const;
  // The directory of the log file, and the log file itself.
  std::filesystem::path LogDir() const { return dir_ / "logs"; }
  std::filesystem::path LogFile() const { return LogDir() / "exporter.log"; }
  std::string Log() const;
  // What the process wrote to its standard streams, for failure messages.
  std::string Output() const;
  const testsupport::TempDir& dir() const { return dir_; }

 private:
  testsupport::TempDir dir_;
  int port_;
  std::unique_ptr<testsupport::Process> process_;
  bool ready_ = false;
};

// Number of open descriptors of a process (entries of /proc/<pid>/fd); -1 when unreadable.
int OpenDescriptors(pid_t pid);

struct ChildProcessInfo {
  pid_t pid;
  char state;  // as in /proc/<pid>/stat: 'Z' for a zombie
};
// The processes whose parent is `parent`.
std::vector<ChildProcessInfo> ChildrenOf(pid_t parent);

// Raises this process's descriptor limit (soft, and hard if needed) to at least `wanted`;
// children started afterwards inherit it. False when the system refuses.
bool RaiseDescriptorLimit(unsigned long wanted);

// The lines of `log` that end with `text`.
std::vector<std::string> LinesEndingWith(const std::string& log, std::string_view text);

// Waits until the service has started the tool `runs` times; false when `patience` ran out.
bool WaitForToolRuns(const LoadService& service, int runs, std::chrono::milliseconds patience);

// A successful scrape of the fake dump: status 200 and every rule of it.
::testing::AssertionResult IsFullScrape(
    const std::expected<testsupport::HttpResponse, std::string>& reply);

}  // namespace load
