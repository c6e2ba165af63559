// The first reading of the configuration file: the common settings, over the built-in values.
#pragma once

#include <string>

#include "internal/exporter/config.h"

namespace exporter {

// Reads the file at `path` into `config` and logs how it went; never fails. On a read or
// syntax error `config` is unchanged; after type errors the keys that did decode are applied.
void LoadCommonConfig(const std::string& path, Config& config);

}  // namespace exporter
