// The config option.
#pragma once

#include <string>

namespace exporter {

// Registers config (-c) and gives the built-in help option its short form -h.
void RegisterOptions();

// Path of the configuration file.
const std::string& ConfigPath();

}  // namespace exporter
