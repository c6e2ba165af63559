#include "pkg/prom/gzip_writer.h"

#include <zlib.h>

#include <algorithm>
#include <deque>
#include <future>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace prom {
namespace {

constexpr std::size_t kWindow = 32 * 1024;  // deflate's largest match distance

// The gzip header zlib writes at the default level on Unix: no name, no time, OS 3.
constexpr char kHeader[] = {'\x1f', '\x8b', 8, 0, 0, 0, 0, 0, 0, 3};

struct block {
  std::string input;
  std::string dictionary;  // the input's last 32 KiB before this block
  bool last = false;
};

struct compressed {
  std::string output;
  uLong crc = 0;
  std::size_t input_size = 0;
  errors::Status error;
};

// Ends the zlib stream however the compression ends.
struct deflateGuard {
  z_stream* stream;
  ~deflateGuard() { deflateEnd(stream); }
};

// One block as raw deflate data. A block that is not the last ends with a sync flush, which
// closes its deflate blocks on a byte boundary, so the next block's data can simply follow.
compressed deflateBlock(const block& in) {
  compressed out;
  out.input_size = in.input.size();
  out.crc = crc32_z(0, reinterpret_cast<const Bytef*>(in.input.data()), in.input.size());
  z_stream stream{};
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    out.error = errors::Error("gzip: cannot set up the compressor");
    return out;
  }
  deflateGuard guard{&stream};
  if (!in.dictionary.empty() &&
      deflateSetDictionary(&stream, reinterpret_cast<const Bytef*>(in.dictionary.data()),
                           static_cast<uInt>(in.dictionary.size())) != Z_OK) {
    out.error = errors::Error("gzip: cannot set up the compressor");
    return out;
  }
  try {
    out.output.resize(deflateBound(&stream, in.input.size()) + 64);
  } catch (const std::bad_alloc&) {
    out.error = errors::Error("gzip: out of memory");
    return out;
  }
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.input.data()));
  stream.avail_in = static_cast<uInt>(in.input.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.output.data());
  stream.avail_out = static_cast<uInt>(out.output.size());
  const int flush = in.last ? Z_FINISH : Z_SYNC_FLUSH;
  const int rc = deflate(&stream, flush);
  // The output has room for the whole block, so one call finishes it.
  const bool done =
      in.last ? rc == Z_STREAM_END : rc == Z_OK && stream.avail_in == 0 && stream.avail_out != 0;
  if (!done) {
    out.error = errors::Error("gzip: compression failed");
    return out;
  }
  out.output.resize(stream.total_out);
  return out;
}

class blockGzipWriter final : public CompressWriter {
 public:
  blockGzipWriter(Writer& out, GzipBlocks blocks)
      : out_(out),
        block_size_(std::max<std::size_t>(blocks.block_size, 1)),
        parallel_(std::max<std::size_t>(blocks.parallel, 1)) {}

  errors::Status Write(std::string_view data) override {
    if (error_) return error_;
    while (!data.empty()) {
      if (current_.input.capacity() < block_size_) current_.input.reserve(block_size_);
      const std::size_t take = std::min(data.size(), block_size_ - current_.input.size());
      current_.input.append(data.substr(0, take));
      data.remove_prefix(take);
      if (current_.input.size() == block_size_ && !submit()) return error_;
    }
    return {};
  }

  errors::Status Close() override {
    if (error_) return error_;
    current_.last = true;
    if (running_.empty()) {
      // Small bodies, the usual case, need no thread.
      if (!emit(deflateBlock(current_))) return error_;
    } else if (!submit()) {
      return error_;
    }
    while (!running_.empty()) {
      if (!writeOldest()) return error_;
    }
    unsigned char trailer[8];
    for (int i = 0; i < 4; ++i) {
      trailer[i] = static_cast<unsigned char>(crc_ >> (8 * i));
      trailer[4 + i] = static_cast<unsigned char>(total_ >> (8 * i));  // size modulo 2^32
    }
    error_ = out_.Write(std::string_view(reinterpret_cast<const char*>(trailer), 8));
    return error_;
  }

 private:
  // Hands the full current block to a thread and starts the next one, primed with its end.
  bool submit() {
    while (running_.size() >= parallel_) {
      if (!writeOldest()) return false;
    }
    block next;
    const std::size_t keep = std::min(kWindow, current_.input.size());
    next.dictionary.assign(current_.input, current_.input.size() - keep, keep);
    const auto work = [in = std::make_shared<const block>(std::move(current_))] {
      return deflateBlock(*in);
    };
    current_ = std::move(next);
    try {
      running_.push_back(std::async(std::launch::async, work));
    } catch (const std::system_error&) {
      // No thread to be had: the block is compressed here when its turn comes, merely slower.
      running_.push_back(std::async(std::launch::deferred, work));
    }
    return true;
  }

  bool writeOldest() {
    compressed done = running_.front().get();
    running_.pop_front();
    return emit(std::move(done));
  }

  bool emit(compressed done) {
    if (done.error) {
      error_ = done.error;
      return false;
    }
    if (!started_) {
      started_ = true;
      if ((error_ = out_.Write(std::string_view(kHeader, sizeof kHeader)))) return false;
    }
    crc_ = crc32_combine(crc_, done.crc, static_cast<z_off_t>(done.input_size));
    total_ += done.input_size;
    if (!done.output.empty() && (error_ = out_.Write(done.output))) return false;
    return true;
  }

  Writer& out_;
  const std::size_t block_size_;
  const std::size_t parallel_;
  block current_;
  std::deque<std::future<compressed>> running_;  // oldest first; destroying one waits for it
  bool started_ = false;
  uLong crc_ = crc32(0, nullptr, 0);
  std::uint64_t total_ = 0;
  errors::Status error_;
};

}  // namespace

std::unique_ptr<CompressWriter> NewBlockGzipWriter(Writer& out, GzipBlocks blocks) {
  return std::make_unique<blockGzipWriter>(out, blocks);
}

}  // namespace prom
