/*
 * Maps YAML mappings onto the common settings and the log settings. UnmarshalConfig hands the
 * first document's root to DecodeConfig, which sends each key to the decoder call for its field's
 * type. The log key nests into DecodeLogConfig, so the log mapping is handled the same way.
 */
#include "internal/exporter/config_yaml.h"

namespace exporter {

void DecodeLogConfig(yaml::Decoder& decoder, const yaml::Node& node, logger::Config& config) {
  // The first callback given to Record sets every field to empty or zero, including fields whose
  // built-in values are not empty; Record decides when it runs.
  decoder.Record(
      node, "logger.Config",
      [&] { config = logger::Config{.Level = "", .LogPath = "", .MaxSize = "", .MaxAge = {}}; },
      [&](std::string_view key, const yaml::Node& value) {
        if (key == "level") {
          decoder.String(value, config.Level);
        } else if (key == "log_path") {
          decoder.String(value, config.LogPath);
        } else if (key == "max_size") {
          decoder.String(value, config.MaxSize);
        } else if (key == "max_age") {
          decoder.Duration(value, config.MaxAge);
        }
      });
}

void DecodeConfig(yaml::Decoder& decoder, const yaml::Node& node, Config& config) {
  decoder.Record(
      node, "exporter.Config",
      [&] {
        config = Config{.Logging = {.Level = "", .LogPath = "", .MaxSize = "", .MaxAge = {}},
                        .Address = "",
                        .Port = 0,
                        .MetricsPath = ""};
      },
      [&](std::string_view key, const yaml::Node& value) {
        // Keys are compared exactly, so a key with other casing matches no branch and is skipped.
        if (key == "log") {
          DecodeLogConfig(decoder, value, config.Logging);
        } else if (key == "address") {
          decoder.String(value, config.Address);
        } else if (key == "port") {
          decoder.Int(value, config.Port);
        } else if (key == "metricsPath") {
          decoder.String(value, config.MetricsPath);
        }
      });
}

errors::Status UnmarshalConfig(std::string_view text, Config& config) {
  return yaml::Unmarshal(text, [&](yaml::Decoder& decoder, const yaml::Node& root) {
    DecodeConfig(decoder, root, config);
  });
}

}  // namespace exporter
