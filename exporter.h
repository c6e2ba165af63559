// The entry routine: the whole life of the service.
#pragma once

#include <string_view>

#include "pkg/errors/error.h"

namespace fwtally {

// Registrations that run once before anything else: options and the collector.
void RegisterStartup();

// Sets up, serves until a signal or a serving failure, stops. Returns the error that set-up
// failed with, or the recorded serving error.
errors::Status Run(std::string_view name, std::string_view version);

}  // namespace fwtally
