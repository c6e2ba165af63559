/*
 * Holds the scrape_uri and insecure options in file-local variables bound to a flags application,
 * then checks them once after parsing. ScrapeUri gives the value as the check left it.
 */
#include "config/options.h"

#include "pkg/flags/flags.h"
#include "pkg/logger/logger.h"
#include "pkg/utils/uri.h"

namespace config {
namespace {

// Written only while the command line is parsed and checked, on the main task.
std::string scrapeUri;
bool insecure = false;

}  // namespace

void RegisterOptions() {
  RegisterOptions(flags::CommandLine());
}

void RegisterOptions(flags::Application& app) {
  // The application keeps the variables' addresses and writes them during parsing.
  app.Text("scrape_uri", "Scrape URI", &scrapeUri).Short('s');
  app.Flag("insecure", "Ignore server certificate if using https, Default: false.", &insecure);
}

void CheckScrapeSettings() {
  if (!scrapeUri.empty()) {
    // Only a non-empty URI is checked; an invalid one is swapped for the empty default with two
    // warnings.
    if (errors::Status invalid = utils::ValidateURI(scrapeUri)) {
      logger::Warnf("Invalid scrape uri: {}", *invalid);
      logger::Warnf("Use default scrape uri: {}", kDefaultScrapeUri);
      scrapeUri = kDefaultScrapeUri;
    }
  }
  if (insecure) logger::Warnf("Insecure mode enabled, this is not recommended for production use.");
}

const std::string& ScrapeUri() {
  return scrapeUri;
}

}  // namespace config
