// The scrape-settings options and their check.
#pragma once

#include <string>

namespace config {

// Registers scrape_uri (-s) and insecure with the command line.
void RegisterOptions();

// After parsing: checks the scrape URI (falling back to the default one) and warns about
// insecure mode.
void CheckScrapeSettings();

// The scrape_uri option as left by the check; empty when not given.
const std::string& ScrapeUri();

}  // namespace config
