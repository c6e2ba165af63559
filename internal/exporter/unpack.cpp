/*
 * Second reading of the configuration file, into the exporter's settings. Unpack checks, opens and
 * reads the file, keeps the descriptor open, then decodes the first document. OverrideScrapeUri
 * applies a command-line value afterwards.
 */
#include "internal/exporter/unpack.h"

#include <sys/stat.h>

#include <mutex>
#include <vector>

#include "config/settings_yaml.h"
#include "internal/exporter/options.h"
#include "internal/exporter/read_file.h"
#include "pkg/errors/system_error.h"
#include "pkg/logger/logger.h"
#include "pkg/yaml/decoder.h"

namespace exporter {
namespace {

// The configuration file, once opened by the second reading, stays open for the life of the
// process.
void KeepOpen(UniqueFd file) {
  static std::mutex mu;
  static std::vector<UniqueFd> files;
  std::scoped_lock lock(mu);
  files.push_back(std::move(file));
}

}  // namespace

errors::Status Unpack(config::Settings& settings, const std::string& path) {
  struct stat info;
  // Any failing stat is treated as an absent file: it is logged, the settings are left as they
  // are, and no error is returned.
  if (::stat(path.c_str(), &info) != 0) {
    logger::Errorf("{} file not found", path);
    logger::Debugf("Use default config");
    return std::nullopt;
  }
  auto file = OpenForReading(path);
  if (!file) {
    logger::Errorf("Failed to open config file: {}", file.error());
    return file.error();
  }
  auto content = ReadAll(file->get());
  // The descriptor is handed over before the read result is checked, so it stays open even when
  // reading failed.
  KeepOpen(std::move(*file));
  if (!content) {
    return errors::Errorf("yaml: input error: {}", errors::PathError("read", path, content.error()));
  }
  return yaml::DecodeFirstDocument(*content, [&](yaml::Decoder& decoder, const yaml::Node& root) {
    config::DecodeSettings(decoder, root, settings);
  });
}

errors::Status Unpack(config::Settings& settings) {
  return Unpack(settings, ConfigPath());
}

void OverrideScrapeUri(config::Settings& settings, std::string_view scrape_uri) {
  // An empty value means no override.
  if (scrape_uri.empty()) return;
  logger::Infof("Using command-line parameters to override configuration parameters");
  settings.ScrapeUri = std::string(scrape_uri);
}

}  // namespace exporter
