// The YAML form of the common settings and the log settings.
#pragma once

#include <string_view>

#include "internal/exporter/config.h"
#include "pkg/errors/error.h"
#include "pkg/logger/config.h"
#include "pkg/yaml/decoder.h"

namespace exporter {

// Keys: level, log_path, max_size, max_age.
void DecodeLogConfig(yaml::Decoder& decoder, const yaml::Node& node, logger::Config& config);
// Keys: log, address, port, metricsPath; every other key is ignored.
void DecodeConfig(yaml::Decoder& decoder, const yaml::Node& node, Config& config);

// Decodes the first document of `text` over `config`. Fields that decoded keep their new
// values even when others did not fit; a syntax error changes nothing; no document, no change.
errors::Status UnmarshalConfig(std::string_view text, Config& config);

}  // namespace exporter
