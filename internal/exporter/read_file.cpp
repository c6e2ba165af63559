/*
 * Reads a whole file through a descriptor owned by UniqueFd. OpenForReading yields the owner,
 * ReadAll drains it, and ReadWholeFile chains the two and turns errno values into path errors.
 */
#include "internal/exporter/read_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "pkg/errors/system_error.h"

namespace exporter {

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    // The descriptor already held is closed before taking the other's; the self-check keeps a
    // self-move from closing its own descriptor.
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

std::expected<UniqueFd, errors::Error> OpenForReading(const std::string& path) {
  int fd;
  // open is retried while a signal interrupts it.
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(errors::PathError("open", path, errno));
  return UniqueFd(fd);
}

std::expected<std::string, int> ReadAll(int fd) {
  std::string content;
  char buffer[16384];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    // A read of 0 bytes marks the end of the file; a failed read drops whatever was read so far.
    if (n == 0) return content;
    content.append(buffer, static_cast<std::size_t>(n));
  }
}

std::expected<std::string, errors::Error> ReadWholeFile(const std::string& path) {
  auto file = OpenForReading(path);
  if (!file) return std::unexpected(file.error());
  auto content = ReadAll(file->get());
  if (!content) return std::unexpected(errors::PathError("read", path, content.error()));
  return std::move(*content);
}

}  // namespace exporter
