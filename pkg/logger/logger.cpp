/*
 * Implements the process logger. Write stamps an entry with the time, level, message and fields,
 * then under one lock adds the caller when enabled, formats into a reused buffer and hands the
 * bytes to the output. A failure of either step is printed to stderr and the message is dropped.
 * The setters swap the output, formatter and caller flag under the same lock, so a write never
 * sees them half-replaced.
 */
#include "pkg/logger/logger.h"

#include <chrono>
#include <cstdio>

#include "pkg/logger/output.h"
#include "pkg/logger/text_formatter.h"

namespace logger {
namespace {

void Complain(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
}

}  // namespace

// Until set otherwise, messages go to stderr in the text form with an info threshold.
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
  // The formatter appends, so the buffer kept between calls is emptied first; all callers share
  // it, which is why this happens under the lock.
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

}  // namespace logger
