// The scrape settings of the configuration file. Stored only: nothing reads them after set-up.
#pragma once

#include <string>

namespace config {

struct Settings {
  std::string ScrapeUri;  // yaml: scrape_uri
  bool Insecure = false;  // yaml: insecure

  bool operator==(const Settings&) const = default;
};

}  // namespace config
