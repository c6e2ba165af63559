// The plain key=value form of the start-up phase on stderr, coloured on a terminal.
#pragma once

#include <optional>
#include <string>

#include "pkg/logger/logger.h"

namespace logger {

class TextFormatter : public Formatter {
 public:
  errors::Status Format(const Entry& entry, std::string& out) override;

 private:
  // Decided once, at the first message, from the terminal attributes of stderr.
  std::optional<bool> terminal_;
};

// The default text form of a field value: "true", "42", "1e+06", an error's message, a time as
// "2024-05-06 07:08:09.12 +0800 CST".
std::string ValueText(const FieldValue& value);

}  // namespace logger
