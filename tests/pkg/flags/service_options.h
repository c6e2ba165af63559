// The service's own option set on a fresh parser, registered in start-up order, so that tests
// see exactly what an operator sees.
#pragma once

#include <memory>

#include "config/options.h"
#include "internal/exporter/options.h"
#include "internal/server/options.h"
#include "pkg/flags/application.h"

namespace flags {

inline std::unique_ptr<Application> ServiceApplication() {
  auto app = std::make_unique<Application>("fwtally");
  config::RegisterOptions(*app);
  exporter::RegisterOptions(*app);
  server::RegisterOptions(*app);
  return app;
}

}  // namespace flags
