#include "internal/exporter/options.h"

#include "pkg/flags/flags.h"

namespace exporter {
namespace {

// Written only while the command line is parsed, on the main task.
std::string configPath;

}  // namespace

void RegisterOptions() {
  RegisterOptions(flags::CommandLine());
}

void RegisterOptions(flags::Application& app) {
  if (flags::Option* help = app.Lookup("help")) help->Short('h');
  app.Text("config", "Configuration file", &configPath)
      .Short('c')
      .Default("/etc/ozm-exporter/fwtally.yaml");
}

const std::string& ConfigPath() {
  return configPath;
}

}  // namespace exporter
