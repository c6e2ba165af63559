#include "internal/exporter/options.h"

namespace exporter {

void RegisterOptions() {}
const std::string& ConfigPath() {
  static const std::string path = "/etc/ozm-exporter/fwtally.yaml";
  return path;
}

}  // namespace exporter
