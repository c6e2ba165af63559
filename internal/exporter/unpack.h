// The second reading of the configuration file (the scrape settings) and the scrape-address
// override from the command line.
#pragma once

#include <string>
#include <string_view>

#include "config/settings.h"
#include "pkg/errors/error.h"

namespace exporter {

// Decodes the first document of the file at `path` into `settings`. A path that cannot be
// examined is logged and is no error; a failed open is logged and returned; a file with no
// document gives "EOF". The opened file stays open until the process ends.
errors::Status Unpack(config::Settings& settings, const std::string& path);
// The same for the file named by the config option.
errors::Status Unpack(config::Settings& settings);

// A non-empty scrape_uri option replaces the scrape URI of the file, with an info message.
void OverrideScrapeUri(config::Settings& settings, std::string_view scrape_uri);

}  // namespace exporter
