#include "pkg/logger/logger.h"

#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "pkg/logger/text_formatter.h"

namespace logger {
namespace {

// The start-up output: stderr, one write call per message.
class StderrOutput : public Output {
 public:
  std::expected<std::size_t, errors::Error> Write(std::string_view bytes) override {
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(STDERR_FILENO, bytes.data() + done, bytes.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(errors::Error(std::strerror(errno)));
      }
      done += static_cast<std::size_t>(n);
    }
    return done;
  }
};

void Complain(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stderr); }

}  // namespace

Logger::Logger()
    : level_(static_cast<int>(Level::kInfo)),
      output_(std::make_unique<StderrOutput>()),
      formatter_(std::make_unique<TextFormatter>()) {}

void Logger::SetOutput(std::unique_ptr<Output> output) {
  std::scoped_lock lock(mu_);
  output_ = std::move(output);
}

void Logger::SetFormatter(std::unique_ptr<Formatter> formatter) {
  std::scoped_lock lock(mu_);
  formatter_ = std::move(formatter);
}

void Logger::SetReportCaller(bool on) {
  std::scoped_lock lock(mu_);
  report_caller_ = on;
}

void Logger::Write(Level level, std::string_view message, const Fields& fields,
                   const std::source_location& where) {
  Entry entry;
  entry.time = std::chrono::system_clock::now();
  entry.level = level;
  entry.message = message;
  entry.fields = &fields;

  std::scoped_lock lock(mu_);
  if (report_caller_) {
    entry.caller = Caller{where.file_name(), where.line(), where.function_name()};
  }
  buffer_.clear();
  if (errors::Status failed = formatter_->Format(entry, buffer_)) {
    Complain(fmt::format("Failed to obtain reader, {}\n", failed->Message()));
    return;
  }
  auto written = output_->Write(buffer_);
  if (!written) Complain(fmt::format("Failed to write to log, {}\n", written.error().Message()));
}

Logger& StandardLogger() {
  static Logger logger;
  return logger;
}

namespace detail {
const Fields& NoFields() {
  static const Fields empty;
  return empty;
}
}  // namespace detail

void InitDefaultLog() {
  Logger& logger = StandardLogger();
  logger.SetLevel(Level::kInfo);
  logger.SetFormatter(std::make_unique<TextFormatter>());
}

}  // namespace logger
