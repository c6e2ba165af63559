/*
 * Reads from a descriptor with read(2), retrying when a signal interrupts the call and turning any
 * other failure into an error naming "read".
 */
#include "internal/parser/reader.h"

#include <unistd.h>

#include <cerrno>

#include "pkg/errors/system_error.h"

namespace parser {

std::expected<std::size_t, errors::Error> FdReader::Read(std::span<char> buffer) {
  for (;;) {
    ssize_t n = ::read(fd_, buffer.data(), buffer.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(errors::SyscallError("read", errno));
  }
}

}  // namespace parser
