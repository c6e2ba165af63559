// Reading the configuration file, with error texts in the "open <path>: <reason>" form.
#pragma once

#include <expected>
#include <string>

#include "pkg/errors/error.h"

namespace exporter {

// Owns one open file descriptor.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd();
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }

 private:
  int fd_ = -1;
};


// Opens `path` for reading, close-on-exec.
std::expected<UniqueFd, errors::Error> OpenForReading(const std::string& path);

// Reads from `fd` to its end; the error is the errno of the failed read.
std::expected<std::string, int> ReadAll(int fd);

// Opens, reads and closes `path`.
std::expected<std::string, errors::Error> ReadWholeFile(const std::string& path);

}  // namespace exporter
