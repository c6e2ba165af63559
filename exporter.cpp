#include "exporter.h"

#include "config/options.h"
#include "internal/exporter/options.h"
#include "internal/metrics/collector.h"
#include "internal/server/options.h"
#include "pkg/flags/flags.h"
#include "pkg/logger/logger.h"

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
  if (version.empty()) version = "1.0.0";
  logger::Infof("{} version: {}\n", name, version);
  // Until Server::SetUp lands, its first step runs here.
  flags::ParseCommandLine();
  config::CheckScrapeSettings();
  return std::nullopt;
}

}  // namespace fwtally
