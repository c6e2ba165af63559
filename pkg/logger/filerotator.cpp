#include "pkg/logger/filerotator.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "pkg/errors/system_error.h"

namespace logger {
namespace {

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Like `mkdir -p` with 0755; failures are left for the first write to report.
void MakeDirectories(const std::string& path) {
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string prefix = path.substr(0, slash);
    if (!prefix.empty()) ::mkdir(prefix.c_str(), 0755);
    if (slash == std::string::npos) return;
  }
}

std::chrono::system_clock::time_point ModificationTime(const struct stat& info) {
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(info.st_mtim.tv_sec) +
          std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
}

}  // namespace

FileRotator::FileRotator(std::string base_path, std::int64_t max_size,
                         std::chrono::nanoseconds max_age)
    : basePath_(std::move(base_path)), maxSize_(max_size), maxAge_(max_age) {}

FileRotator::~FileRotator() {
  if (current_ >= 0) ::close(current_);
}

std::string FileRotator::numbered(int n) const {
  return basePath_ + "." + std::to_string(n);
}

errors::Status FileRotator::Close() {
  if (current_ < 0) return std::nullopt;
  // The descriptor is gone whatever close answers, so it is forgotten first: nothing may
  // ever be written to it again.
  const int fd = std::exchange(current_, -1);
  if (::close(fd) != 0 && errno != EINTR) return errors::PathError("close", basePath_, errno);
  return std::nullopt;
}

std::expected<std::size_t, errors::Error> FileRotator::Write(std::string_view bytes) {
  // A file whose path no longer leads to it (its directory removed or replaced, the file moved
  // away) would swallow every later line unseen, for good. Start again at the path instead:
  // while it cannot be opened each line fails visibly, and logging resumes once it can.
  if (current_ >= 0 && !stillAtBasePath()) {
    (void)Close();
    size_ = 0;  // the bytes counted belong to the file that is gone
  }
  if (errors::Status failed = setupCurrent()) return std::unexpected(*failed);
  if (shouldRotate()) {
    if (errors::Status failed = rotate()) return std::unexpected(*failed);
  }
  // One line, one write call: a line is never split between two files.
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(current_, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errors::PathError("write", basePath_, errno));
    }
    done += static_cast<std::size_t>(n);
  }
  size_ += static_cast<std::int64_t>(done);
  return done;
}

errors::Status FileRotator::setupCurrent() {
  if (current_ >= 0) return std::nullopt;
  struct stat info;
  if (::stat(basePath_.c_str(), &info) == 0) {
    // An existing file is adopted: its size counts toward the limit and its age runs from the
    // last line the previous run wrote.
    current_ = ::open(basePath_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC, 0644);
    if (current_ < 0) return errors::PathError("open", basePath_, errno);
    remember();
    size_ = info.st_size;
    startTime_ = ModificationTime(info);
    return std::nullopt;
  }
  if (errno != ENOENT) return errors::PathError("stat", basePath_, errno);
  // A file made afresh keeps the size counted so far: when a rotation could not start its
  // fresh file, the rotation that was due happens again on this write.
  if (errors::Status failed = createFresh()) return failed;
  startTime_ = std::chrono::system_clock::now();
  return std::nullopt;
}

errors::Status FileRotator::createFresh() {
  current_ = ::open(basePath_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (current_ < 0) return errors::PathError("open", basePath_, errno);
  remember();
  return std::nullopt;
}

void FileRotator::remember() {
  struct stat info;
  if (::fstat(current_, &info) == 0) {
    device_ = info.st_dev;
    inode_ = info.st_ino;
  }
}

bool FileRotator::stillAtBasePath() const {
  struct stat info;
  return ::stat(basePath_.c_str(), &info) == 0 && info.st_dev == device_ && info.st_ino == inode_;
}

bool FileRotator::shouldRotate() const {
  // Both tests are strict: an empty file is never rotated for size, and the size counts only
  // earlier writes, so a file ends at most one line past the limit.
  return size_ > maxSize_ || std::chrono::system_clock::now() - startTime_ > maxAge_;
}

errors::Status FileRotator::rotate() {
  // Once closed the file is forgotten, so after a failure below the next write adopts the base
  // path again and retries the rotation instead of writing to a closed file.
  if (errors::Status failed = Close()) return failed;
  for (int n = kKeepFiles - 1; n >= 1; --n) {
    const std::string from = numbered(n);
    struct stat info;
    if (::stat(from.c_str(), &info) != 0) continue;  // gaps stay gaps
    if (n == kKeepFiles - 1) {
      if (::unlink(from.c_str()) != 0) return errors::PathError("remove", from, errno);
    } else {
      const std::string to = numbered(n + 1);
      if (::rename(from.c_str(), to.c_str()) != 0) return errors::LinkError("rename", from, to, errno);
    }
  }
  const std::string first = numbered(1);
  if (::rename(basePath_.c_str(), first.c_str()) != 0) {
    return errors::LinkError("rename", basePath_, first, errno);
  }
  if (errors::Status failed = createFresh()) return failed;
  size_ = 0;
  startTime_ = std::chrono::system_clock::now();
  return std::nullopt;
}

std::unique_ptr<FileRotator> NewFileRotator(std::string base_path, std::int64_t max_size,
                                            std::chrono::nanoseconds max_age) {
  const std::string directory = DirectoryOf(base_path);
  struct stat info;
  if (::stat(directory.c_str(), &info) != 0 && errno == ENOENT) MakeDirectories(directory);
  return std::make_unique<FileRotator>(std::move(base_path), max_size, max_age);
}

}  // namespace logger
