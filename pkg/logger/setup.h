// The two phases of the process logger: the start-up form on stderr, and the log file.
#pragma once

#include <memory>
#include <string_view>

#include "pkg/logger/filerotator.h"

namespace logger {

// File phase when `rotator` is given: caller reporting on, the line formatter with its default
// layouts, the rotator as the only output. Either way the threshold then comes from `level`
// ("info", "warn" or "debug", any case); any other text gives warning and two warnings saying so.
void Init(std::unique_ptr<FileRotator> rotator, std::string_view level);

}  // namespace logger
