// The line formatter of the log file: a layout with named placeholders, each replaced by one
// piece of the message.
#pragma once

#include <string>

#include "pkg/logger/logger.h"

namespace formatter {

// "[%levelname%] %time%  [%filename%:%lineno%]: %extends% %message%\n"
extern const std::string_view kDefaultLogFormat;

class Formatter : public logger::Formatter {
 public:
  Formatter() = default;
  Formatter(std::string timestamp_format, std::string log_format)
      : TimestampFormat(std::move(timestamp_format)), LogFormat(std::move(log_format)) {}

  // Never fails; keeps no state between calls.
  errors::Status Format(const logger::Entry& entry, std::string& out) override;

  std::string TimestampFormat;  // empty: RFC 3339 with fraction, see timestamp.h
  std::string LogFormat;        // empty: kDefaultLogFormat
};

}  // namespace formatter
