// gzip (RFC 1952) at zlib's default level, compressed in blocks on more than one core.
#pragma once

#include <cstddef>
#include <memory>

#include "pkg/prom/compress.h"

namespace prom {

// How the gzip writer cuts its input.
struct GzipBlocks {
  // Input bytes per block. Each block after the first is primed with the 32 KiB before it, so
  // cutting costs a few bytes per block and no compression.
  std::size_t block_size = std::size_t{256} << 10;
  // Blocks compressed at once, each on a thread of its own; the caller goes on encoding.
  std::size_t parallel = 2;
};

// A body of one block is compressed on the caller's thread when the stream is closed; larger
// bodies go to helper threads block by block, at most `parallel` at a time, and are written out
// in order as they finish, so memory stays at a few blocks whatever the body's size.
std::unique_ptr<CompressWriter> NewBlockGzipWriter(Writer& out, GzipBlocks blocks = {});

}  // namespace prom
