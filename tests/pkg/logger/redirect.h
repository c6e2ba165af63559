// Test helpers: point a standard stream at a file or a pseudo-terminal for a while, and an
// output that keeps what the logger writes.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "pkg/logger/logger.h"
#include "pkg/logger/output.h"
#include "pkg/logger/text_formatter.h"

namespace logtest {

// Replaces descriptor `target` with `replacement` until destroyed.
class ScopedRedirect {
 public:
  ScopedRedirect(int target, int replacement) : target_(target), saved_(::dup(target)) {
    std::fflush(nullptr);
    ::dup2(replacement, target);
  }
  ~ScopedRedirect() {
    std::fflush(nullptr);
    ::dup2(saved_, target_);
    ::close(saved_);
  }
  ScopedRedirect(const ScopedRedirect&) = delete;
  ScopedRedirect& operator=(const ScopedRedirect&) = delete;

 private:
  int target_;
  int saved_;
};

// A file that a stream is sent to; read it back with Read().
class CaptureFile {
 public:
  explicit CaptureFile(int target)
      : path_(std::filesystem::temp_directory_path() /
              ("fwtally-capture-" + std::to_string(::getpid()) + "-" + std::to_string(target))),
        fd_(::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)),
        redirect_(target, fd_) {}
  ~CaptureFile() {
    ::close(fd_);
    std::filesystem::remove(path_);
  }
  std::string Read() const {
    std::fflush(nullptr);
    std::string text;
    char buffer[4096];
    ssize_t n;
    off_t at = 0;
    while ((n = ::pread(fd_, buffer, sizeof buffer, at)) > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
      at += n;
    }
    return text;
  }

 private:
  std::filesystem::path path_;
  int fd_;
  ScopedRedirect redirect_;
};

// The slave side of a fresh pseudo-terminal; -1 when the system has none to give.
class PseudoTerminal {
 public:
  PseudoTerminal() : master_(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)) {
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
  }
  ~PseudoTerminal() {
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
  }
  int slave() const { return slave_; }

 private:
  int master_;
  int slave_ = -1;
};

// Keeps every write in a string the test owns.
class StringOutput : public logger::Output {
 public:
  explicit StringOutput(std::string* sink) : sink_(sink) {}
  std::expected<std::size_t, errors::Error> Write(std::string_view bytes) override {
    sink_->append(bytes);
    return bytes.size();
  }

 private:
  std::string* sink_;
};

// Puts the process logger back into its start-up state when a test is done with it.
inline void ResetProcessLogger() {
  logger::Logger& log = logger::StandardLogger();
  log.SetOutput(std::make_unique<logger::StderrOutput>());
  log.SetFormatter(std::make_unique<logger::TextFormatter>());
  log.SetReportCaller(false);
  log.SetLevel(logger::Level::kInfo);
}

}  // namespace logtest
