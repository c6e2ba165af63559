// The common settings of the configuration file: logging, listen address and metrics path.
#pragma once

#include <cstdint>
#include <string>

#include "pkg/logger/config.h"

namespace exporter {

struct Config {
  logger::Config Logging;                // yaml: log
  std::string Address = "127.0.0.1";     // yaml: address
  std::int64_t Port = 8080;              // yaml: port
  std::string MetricsPath = "/metrics";  // yaml: metricsPath

  bool operator==(const Config&) const = default;
};

// The built-in values; copied into each Server, never referenced.
inline const Config kDefaultConfig{};

}  // namespace exporter
