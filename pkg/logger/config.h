// The log settings of the configuration file.
#pragma once

#include <chrono>
#include <string>

namespace logger {

struct Config {
  std::string Level = "debug";                                // yaml: level
  std::string LogPath = "/var/log/exporter.log";              // yaml: log_path
  std::string MaxSize = "10MB";                               // yaml: max_size
  std::chrono::nanoseconds MaxAge = std::chrono::hours(168);  // yaml: max_age

  bool operator==(const Config&) const = default;
};

}  // namespace logger
