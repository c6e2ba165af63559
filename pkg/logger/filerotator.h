// The log file of the file phase: appends each line, and before a write moves the file aside
// when it has grown past a size or lived past an age, keeping four older numbered files.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "pkg/errors/error.h"
#include "pkg/logger/logger.h"

namespace logger {

// Not thread-safe on purpose: the process logger calls Write under its own lock.
class FileRotator : public Output {
 public:
  FileRotator(std::string base_path, std::int64_t max_size, std::chrono::nanoseconds max_age);
  ~FileRotator() override;
  FileRotator(const FileRotator&) = delete;
  FileRotator& operator=(const FileRotator&) = delete;

  // Opens the file on first use, rotates when due, then writes all bytes in one call.
  std::expected<std::size_t, errors::Error> Write(std::string_view bytes) override;
  // Closes the current file if there is one; the next write opens it again.
  errors::Status Close();

  static constexpr int kKeepFiles = 5;  // the current file and four numbered ones

 private:
  errors::Status setupCurrent();
  bool shouldRotate() const;
  errors::Status rotate();
  errors::Status createFresh();
  void remember();
  bool stillAtBasePath() const;
  std::string numbered(int n) const;

  std::string basePath_;
  std::int64_t maxSize_;
  std::chrono::nanoseconds maxAge_;
  int current_ = -1;  // descriptor of the open current file, -1 for none
  dev_t device_ = 0;  // identity of the open current file, to notice it vanish from its path
  ino_t inode_ = 0;
  std::int64_t size_ = 0;
  std::chrono::system_clock::time_point startTime_{};
};

// Creates the directory of `base_path` (0755) when it is missing; opens no file.
std::unique_ptr<FileRotator> NewFileRotator(std::string base_path, std::int64_t max_size,
                                            std::chrono::nanoseconds max_age);

// For sizes as the byte-size parser gives them: 2^63 bytes or more are held as the largest
// signed size, which no file reaches.
template <std::unsigned_integral Size>
std::unique_ptr<FileRotator> NewFileRotator(std::string base_path, Size max_size,
                                            std::chrono::nanoseconds max_age) {
  constexpr auto kLargest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  const std::uint64_t size = max_size;
  return NewFileRotator(std::move(base_path),
                        static_cast<std::int64_t>(size > kLargest ? kLargest : size), max_age);
}

}  // namespace logger
