#include "exporter.h"

#include "pkg/logger/logger.h"

namespace fwtally {

void RegisterStartup() {}

errors::Status Run(std::string_view name, std::string_view version) {
  logger::InitDefaultLog();
  if (version.empty()) version = "1.0.0";
  logger::Infof("{} version: {}\n", name, version);
  return std::nullopt;
}

}  // namespace fwtally
