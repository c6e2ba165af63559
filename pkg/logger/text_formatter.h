// The plain key=value form of the start-up phase on stderr, coloured on a terminal.
#pragma once

#include <optional>

#include "pkg/logger/logger.h"

namespace logger {

class TextFormatter : public Formatter {
 public:
  errors::Status Format(const Entry& entry, std::string& out) override;

 private:
  // Decided once, at the first message, from the terminal attributes of stderr.
  std::optional<bool> terminal_;
};

}  // namespace logger
