#include "pkg/logger/output.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <source_location>

#include "pkg/errors/system_error.h"

namespace logger {

std::expected<std::size_t, errors::Error> StderrOutput::Write(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(STDERR_FILENO, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errors::PathError("write", "/dev/stderr", errno));
    }
    done += static_cast<std::size_t>(n);
  }
  return done;
}

namespace detail {

void LogOutputText(std::string_view text) {
  // Through stdio, so the text keeps its place among other stdout writes of the process.
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  Logger& logger = StandardLogger();
  if (logger.Enabled(Level::kInfo)) {
    logger.Write(Level::kInfo, text, NoFields(), std::source_location::current());
  }
}

}  // namespace detail
}  // namespace logger
