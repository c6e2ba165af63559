// A running fwtally for end-to-end, load and fault tests: the built binary in a temp dir of its
// own, with its own port, configuration file and log file, and a fake iptables-save first on its
// PATH that counts its runs and does what the test wants.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/http_client.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace testsupport {

// What the fake tool prints unless a test says otherwise: one policy and one rule.
inline constexpr std::string_view kSmallDump =
    "*filter\n:INPUT ACCEPT [3:180]\n[5:300] -A INPUT -i lo -j ACCEPT\nCOMMIT\n";

struct ServiceOptions {
  std::vector<std::string> args = {};  // added after --config=<file>
  int port = 0;                        // 0: a free loopback port
  // Log rotation limits written into the configuration file.
  std::string max_size = "10MB";
  std::string max_age = "168h";
  // Written into the configuration file as it is (any character); absent: the default path.
  std::optional<std::string> metrics_path = std::nullopt;
  // The text of the file $DUMP.
  std::string dump = std::string(kSmallDump);
  // Shell text the fake iptables-save runs after it has counted its run. It sees $RUN (1 for
  // the first run, valid while runs do not overlap) and $DUMP (a file in the service's dir).
  std::string tool = "cat \"$DUMP\"\n";
  // Whether the constructor waits until /healthz answers (or the process ends). Off for a
  // service meant to fail its set-up: the wait would talk to whatever holds the port.
  bool wait_until_ready = true;
};

class Service {
 public:
  // Writes the configuration and the fake tool, starts the binary, and with wait_until_ready
  // waits up to 30 seconds for /healthz; check Ready().
  explicit Service(ServiceOptions options = {});
  // SIGTERM when it still runs, then a bounded wait; the Process kills what is left.
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  bool Ready() const { return ready_; }
  int port() const { return port_; }
  pid_t pid() const { return process_->pid(); }
  Process& process() { return *process_; }
  const TempDir& dir() const { return dir_; }

  // GET on a fresh connection.
  std::expected<HttpResponse, std::string> Get(std::string_view target) const {
    return HttpDo(port_, "GET", target);
  }

  // How often the service started iptables-save, runs it gave up on included.
  int ToolRuns() const;
  // Waits until the service has started the tool `runs` times; false when `patience` ran out.
  bool WaitForToolRuns(int runs, std::chrono::milliseconds patience) const;

  // The log directory (made by the service, a test may take it away) and the log file in it.
  std::filesystem::path LogDir() const { return dir_ / "logs"; }
  std::filesystem::path LogFile() const { return LogDir() / "exporter.log"; }
  // The log file's text; empty when there is none.
  std::string Log() const;
  // What the process wrote to its standard streams, for failure messages.
  std::string Output() const;

 private:
  TempDir dir_;
  int port_;
  std::unique_ptr<Process> process_;
  bool ready_ = false;
};

}  // namespace testsupport
