// Where the parser's bytes come from: a file descriptor (the tool's pipe) or any other source.
#pragma once

#include <cstddef>
#include <expected>
#include <span>

#include "pkg/errors/error.h"

namespace parser {

class Reader {
 public:
  virtual ~Reader() = default;
  // Fills the front of `buffer`; 0 means the end of the stream.
  virtual std::expected<std::size_t, errors::Error> Read(std::span<char> buffer) = 0;
};

// Reads a descriptor it does not own; an interrupted read is retried.
class FdReader : public Reader {
 public:
  explicit FdReader(int fd) : fd_(fd) {}
  std::expected<std::size_t, errors::Error> Read(std::span<char> buffer) override;

 private:
  int fd_;
};

}  // namespace parser
