/*
 * Registers the command-line options and runs the exporter. Run builds a Server, sets it up, and
 * serves on a detached thread while the calling thread waits on the exit latch. Then it stops the
 * server and returns any error that running recorded.
 */
#include "exporter.h"

#include <memory>
#include <string>
#include <thread>

#include "config/options.h"
#include "internal/exporter/config.h"
#include "internal/exporter/options.h"
#include "internal/metrics/collector.h"
#include "internal/server/options.h"
#include "internal/server/server.h"
#include "pkg/logger/logger.h"
#include "pkg/prom/registry.h"

namespace fwtally {

void RegisterStartup() {
  // Registration order is the order of the options on the help screen.
  config::RegisterOptions();
  exporter::RegisterOptions();
  server::RegisterOptions();
  metrics::RegisterCollector();
}

errors::Status Run(std::string_view name, std::string_view version) {
  logger::InitDefaultLog();
  // An empty version falls back to "1.0.0".
  if (version.empty()) version = "1.0.0";

  auto exit_signal = std::make_shared<server::ExitLatch>();
  // Shared with the serving thread, which may outlive this routine.
  auto service = std::make_shared<server::Server>(std::string(name), std::string(version),
                                                  exporter::kDefaultConfig,
                                                  std::make_shared<prom::Registry>(), exit_signal);
  service->PrintVersion();

  // A set-up failure returns before any serving thread starts.
  if (errors::Status failed = service->SetUp()) {
    logger::Errorf("SetUp error: {}", *failed);
    return failed;
  }

  // The thread holds its own reference to the server, and Error is set before Exit is called.
  std::thread([service] {
    if (errors::Status failed = service->Run()) {
      logger::Errorf("Run error: {}", *failed);
      service->Error = failed;
    }
    service->Exit();
  }).detach();

  // Blocks the calling thread until the latch is released.
  exit_signal->Wait();
  service->Stop();
  logger::Infof("Exit exporter server completed");
  return service->Error;
}

}  // namespace fwtally
