#include "pkg/logger/text_formatter.h"

namespace logger {

// Minimal form; quoting rules, sorted fields and colours follow.
errors::Status TextFormatter::Format(const Entry& entry, std::string& out) {
  out.append("level=").append(LevelName(entry.level));
  if (!entry.message.empty()) out.append(" msg=\"").append(entry.message).append("\"");
  out.push_back('\n');
  return std::nullopt;
}

}  // namespace logger
