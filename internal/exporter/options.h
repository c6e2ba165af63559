// The config option.
#pragma once

#include <string>

#include "pkg/flags/application.h"

namespace exporter {

// Registers config (-c) and gives the built-in help option its short form -h, with the process
// command line or with `app`.
void RegisterOptions();
void RegisterOptions(flags::Application& app);

// Path of the configuration file.
const std::string& ConfigPath();

}  // namespace exporter
