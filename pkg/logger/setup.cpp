/*
 * Configures the process-wide standard logger. Init switches it to the file phase when a rotator
 * is given, and always sets the threshold from text. InitDefaultLog sets up the stderr start-up
 * phase with the text formatter.
 */
#include "pkg/logger/setup.h"

#include <string>

#include "formatter/formatter.h"
#include "pkg/logger/text_formatter.h"

namespace logger {

void Init(std::unique_ptr<FileRotator> rotator, std::string_view level) {
  Logger& logger = StandardLogger();
  if (rotator) {
    logger.SetReportCaller(true);
    logger.SetFormatter(std::make_unique<formatter::Formatter>());
    logger.SetOutput(std::move(rotator));
  }
  std::string lowered(level);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (lowered == "info") {
    logger.SetLevel(Level::kInfo);
  } else if (lowered == "warn") {
    logger.SetLevel(Level::kWarning);
  } else if (lowered == "debug") {
    logger.SetLevel(Level::kDebug);
  } else {
    // The level is set before the two warnings are issued, so they pass the warning threshold and
    // get written.
    logger.SetLevel(Level::kWarning);
    Warnf("unknown log level: {}, use default level: warn", lowered);
    Warnf("support level is [debug,info,warn]");
  }
}

void InitDefaultLog() {
  Init(nullptr, "info");
  // Init installs no formatter when the rotator is null, so this line supplies the start-up text
  // form.
  StandardLogger().SetFormatter(std::make_unique<TextFormatter>());
}

}  // namespace logger
