// A running fwtally for end-to-end tests of the HTTP front: its own port, log file and a fake
// iptables-save on PATH that counts its runs.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/http_client.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace e2e {

struct ServiceOptions {
  std::vector<std::string> args;          // added after --config
  std::string metrics_path = "/metrics";  // written into the configuration file
};

class FrontService {
 public:
  // Starts the service and waits until /healthz answers; check Ready().
  explicit FrontService(ServiceOptions options = {});
  ~FrontService();  // SIGTERM, then a bounded wait
  FrontService(const FrontService&) = delete;
  FrontService& operator=(const FrontService&) = delete;

  bool Ready() const { return ready_; }
  int port() const { return port_; }
  std::expected<testsupport::HttpResponse, std::string> Get(std::string_view target) const {
    return testsupport::HttpDo(port_, "GET", target);
  }
  // How often the service started iptables-save.
  int ToolRuns() const;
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

}  // namespace e2e
