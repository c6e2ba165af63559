// The scrape-settings options and their check.
#pragma once

#include <string>

#include "pkg/flags/application.h"

namespace config {

// The scrape URI that an unusable scrape_uri falls back to: empty, and never changed.
inline constexpr char kDefaultScrapeUri[] = "";

// Registers scrape_uri (-s) and insecure with the process command line, or with `app`.
void RegisterOptions();
void RegisterOptions(flags::Application& app);

// After parsing: checks the scrape URI (falling back to the default one) and warns about
// insecure mode.
void CheckScrapeSettings();

// The scrape_uri option as left by the check; empty when not given.
const std::string& ScrapeUri();

}  // namespace config
