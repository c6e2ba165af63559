// Any bytes as a dump: no crash, no leak, no hang, and the same outcome however the stream is cut.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "internal/parser/parser.h"
#include "tests/internal/parser/render.h"

namespace {

// Serves the input in pieces whose sizes come from the input itself.
class PieceReader : public parser::Reader {
 public:
  explicit PieceReader(std::string_view data) : data_(data) {}
  std::expected<std::size_t, errors::Error> Read(std::span<char> buffer) override {
    std::size_t left = data_.size() - offset_;
    std::size_t n = std::min({left, buffer.size(), std::size_t{1} + (turn_++ * 7919 + left) % 97});
    std::memcpy(buffer.data(), data_.data() + offset_, n);
    offset_ += n;
    return n;
  }

 private:
  std::string_view data_;
  std::size_t offset_ = 0;
  std::size_t turn_ = 0;
};

std::string outcome(const std::expected<parser::Tables, parser::ParseFailure>& result) {
  if (!result) return "error: " + parser::FailureError(result.error()).Message();
  return parser_test::Render(*result);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view dump(reinterpret_cast<const char*>(data), size);
  std::string whole = outcome(parser::ParseDump(dump));
  PieceReader reader(dump);
  if (outcome(parser::ParseDump(reader)) != whole) std::abort();
  return 0;
}
