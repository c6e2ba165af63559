// The byte streams encoders write to: a destination, and a buffer that feeds it in large chunks.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "pkg/errors/error.h"

namespace prom {

// Somewhere encoded bytes go: the response body, or a compressor in front of it.
class Writer {
 public:
  virtual ~Writer() = default;
  virtual errors::Status Write(std::string_view data) = 0;
};

// Encoders write straight into this buffer and it hands full chunks to its destination, so a
// scrape never holds its whole body. After the first failed write everything is dropped and
// Error() keeps the failure.
class BufferedWriter {
 public:
  static constexpr std::size_t kDefaultCapacity = 128 * 1024;

  explicit BufferedWriter(Writer& out, std::size_t capacity = kDefaultCapacity);
  BufferedWriter(const BufferedWriter&) = delete;
  BufferedWriter& operator=(const BufferedWriter&) = delete;

  // Room for `size` bytes at the returned pointer; Commit the end of what was written there.
  char* Reserve(std::size_t size) {
    if (capacity_ - used_ < size) makeRoom(size);
    return data_.get() + used_;
  }
  void Commit(char* end) { used_ = static_cast<std::size_t>(end - data_.get()); }

  void Append(std::string_view text) {
    char* at = Reserve(text.size());
    text.copy(at, text.size());
    used_ += text.size();
  }

  // Hands over what is buffered.
  errors::Status Flush();
  const errors::Status& Error() const { return error_; }

 private:
  void makeRoom(std::size_t size);

  Writer& out_;
  std::unique_ptr<char[]> data_;
  std::size_t capacity_;
  std::size_t used_ = 0;
  errors::Status error_;
};

}  // namespace prom
