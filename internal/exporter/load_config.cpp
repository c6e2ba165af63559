/*
 * Reads the configuration file and decodes it over the given common settings, logging each outcome
 * instead of returning it.
 */
#include "internal/exporter/load_config.h"

#include "internal/exporter/config_yaml.h"
#include "internal/exporter/read_file.h"
#include "pkg/logger/logger.h"

namespace exporter {

void LoadCommonConfig(const std::string& path, Config& config) {
  auto content = ReadWholeFile(path);
  // Both failure paths return before the success messages, so the outcome shows only in the log.
  if (!content) {
    logger::Errorf("Failed to read config file: {}", content.error());
    logger::Infof("Use default config");
    return;
  }
  if (errors::Status failed = UnmarshalConfig(*content, config)) {
    logger::Errorf("Failed to parse config file: {}", *failed);
    logger::Infof("Use default config");
    return;
  }
  logger::Infof("Loaded config file from: {}", path);
  logger::Infof("CommonConfig file loaded");
}

}  // namespace exporter
