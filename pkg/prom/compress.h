// Streaming compressors in front of a Writer: gzip (RFC 1952) and Zstandard (RFC 8878).
#pragma once

#include <memory>
#include <string>

#include "pkg/prom/buffer.h"

namespace prom {

// A Writer that compresses into another; Close ends the stream and must be called once.
class CompressWriter : public Writer {
 public:
  virtual errors::Status Close() = 0;
};

// gzip at the default level (zlib level 6); large bodies are compressed on several cores.
std::unique_ptr<CompressWriter> NewGzipWriter(Writer& out);

// A Zstandard frame at the fastest standard level (1).
std::unique_ptr<CompressWriter> NewZstdWriter(Writer& out);

}  // namespace prom
