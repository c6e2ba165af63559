/*
 * Provides the two compressing writers. gzip goes to the block gzip writer with its default block
 * layout. zstdWriter streams through one Zstandard context and passes each output chunk of up to
 * 128 KiB to the destination. The first error from set-up, compression or the destination is kept
 * and returned from every later call.
 */
#include "pkg/prom/compress.h"

#include <zstd.h>

#include <fmt/format.h>

#include "pkg/prom/gzip_writer.h"

namespace prom {
namespace {

constexpr std::size_t kChunk = 128 * 1024;

class zstdWriter final : public CompressWriter {
 public:
  explicit zstdWriter(Writer& out)
      : out_(out), context_(ZSTD_createCCtx()), chunk_(std::make_unique<char[]>(kChunk)) {
    // A failed set-up is stored in error_, so every later Write or Close returns it before the
    // context is used.
    if (context_ == nullptr ||
        ZSTD_isError(ZSTD_CCtx_setParameter(context_.get(), ZSTD_c_compressionLevel, 1))) {
      error_ = errors::Error("zstd: cannot set up the compressor");
    }
  }

  errors::Status Write(std::string_view data) override { return run(data, ZSTD_e_continue); }
  errors::Status Close() override { return run({}, ZSTD_e_end); }

 private:
  struct freeContext {
    void operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }
  };

  errors::Status run(std::string_view data, ZSTD_EndDirective mode) {
    if (error_) return error_;
    ZSTD_inBuffer in{data.data(), data.size(), 0};
    while (true) {
      ZSTD_outBuffer out{chunk_.get(), kChunk, 0};
      const std::size_t left = ZSTD_compressStream2(context_.get(), &out, &in, mode);
      if (ZSTD_isError(left)) {
        error_ = errors::Errorf("zstd: {}", ZSTD_getErrorName(left));
        return error_;
      }
      if (out.pos > 0) {
        if (auto status = out_.Write(std::string_view(chunk_.get(), out.pos))) {
          error_ = status;
          return error_;
        }
      }
      // With ZSTD_e_end the loop repeats until the frame is fully flushed (left is 0). Otherwise
      // it stops once all input is consumed, and the context may still hold buffered data.
      const bool done = mode == ZSTD_e_end ? left == 0 : in.pos == in.size;
      if (done) return {};
    }
  }

  Writer& out_;
  std::unique_ptr<ZSTD_CCtx, freeContext> context_;
  std::unique_ptr<char[]> chunk_;
  errors::Status error_;
};

}  // namespace

std::unique_ptr<CompressWriter> NewGzipWriter(Writer& out) {
  return NewBlockGzipWriter(out);
}

std::unique_ptr<CompressWriter> NewZstdWriter(Writer& out) {
  return std::make_unique<zstdWriter>(out);
}

}  // namespace prom
