/*
 * Reads a whole arguments file into memory, then splits it into one word per line. Each line is
 * taken whole, spaces included, with a trailing carriage return dropped. Lines starting with '#'
 * are skipped, while empty lines stay as empty words. Open and read failures become errors that
 * quote the path.
 */
#include "pkg/flags/args_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "pkg/utils/quote.h"

namespace flags {
namespace {

// Closes the descriptor on every path out of ReadArgsFile.
class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::expected<std::vector<std::string>, errors::Error> ReadArgsFile(std::string_view path) {
  // A bare "@" reaches here with an empty path.
  if (path.empty())
    return std::unexpected(errors::Error("expected @ file to expand arguments from"));
  const std::string name(path);
  // UniqueFd closes the descriptor on every return below; O_CLOEXEC keeps it out of child
  // processes.
  UniqueFd fd(::open(name.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    return std::unexpected(errors::Errorf("failed to open arguments file {}: {}",
                                          utils::Quote(path), std::strerror(errno)));
  }
  std::string content;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      // An interrupted read is retried rather than reported.
      if (errno == EINTR) continue;
      return std::unexpected(errors::Errorf("failed to read arguments from {}: {}",
                                            utils::Quote(path), std::strerror(errno)));
    }
    content.append(buffer, static_cast<std::size_t>(n));
  }

  std::vector<std::string> words;
  std::size_t start = 0;
  while (start < content.size()) {
    std::size_t end = content.find('\n', start);
    // Computed before end is overwritten, so a last line without a newline is still taken and the
    // loop ends.
    const std::size_t next = end == std::string::npos ? content.size() : end + 1;
    if (end == std::string::npos) end = content.size();
    std::string_view line(content.data() + start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Only a '#' in the first column marks a comment; "  #x" stays a word.
    if (!line.starts_with('#')) words.emplace_back(line);
    start = next;
  }
  return words;
}

}  // namespace flags
