/*
 * Decodes a YAML record into Settings: the record first resets them to defaults, then each
 * recognised key overwrites its field and any other key is skipped.
 */
#include "config/settings_yaml.h"

namespace config {

void DecodeSettings(yaml::Decoder& decoder, const yaml::Node& node, Settings& settings) {
  decoder.Record(
      node, "config.Settings", [&] { settings = Settings{.ScrapeUri = "", .Insecure = false}; },
      [&](std::string_view key, const yaml::Node& value) {
        if (key == "scrape_uri") {
          decoder.String(value, settings.ScrapeUri);
        } else if (key == "insecure") {
          decoder.Bool(value, settings.Insecure);
        }
      });
}

}  // namespace config
