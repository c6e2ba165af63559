#include "config/options.h"

namespace config {

void RegisterOptions() {}
void CheckScrapeSettings() {}
const std::string& ScrapeUri() {
  static const std::string empty;
  return empty;
}

}  // namespace config
