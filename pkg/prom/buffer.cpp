#include "pkg/prom/buffer.h"

#include <cstring>

namespace prom {

BufferedWriter::BufferedWriter(Writer& out, std::size_t capacity)
    : out_(out), data_(std::make_unique<char[]>(capacity)), capacity_(capacity) {}

errors::Status BufferedWriter::Flush() {
  if (used_ > 0 && !error_) error_ = out_.Write(std::string_view(data_.get(), used_));
  used_ = 0;
  return error_;
}

void BufferedWriter::makeRoom(std::size_t size) {
  Flush();
  if (size > capacity_) {
    // One piece larger than a chunk (a huge label value): grow rather than split it.
    data_ = std::make_unique<char[]>(size);
    capacity_ = size;
  }
}

}  // namespace prom
