#include "internal/parser/arena.h"

#include <algorithm>
#include <cstring>

namespace parser {
namespace {

// Blocks double from the first to the largest size, so a small dump costs little.
constexpr std::size_t kFirstBlock = 8 * 1024;
constexpr std::size_t kBlockSize = 256 * 1024;

}  // namespace

char* TextArena::Reserve(std::size_t size) {
  if (size > kBlockSize / 4) {
    // A long text gets a block of its own; the current block keeps serving short ones.
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
    capacity_ += size;
    own_block_ = blocks_.back().get();
    return own_block_;
  }
  if (size > left_) {
    std::size_t block = std::clamp(capacity_, std::max(kFirstBlock, size), kBlockSize);
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(block));
    capacity_ += block;
    next_ = blocks_.back().get();
    left_ = block;
  }
  own_block_ = nullptr;
  return next_;
}

std::string_view TextArena::Commit(std::size_t size) {
  if (own_block_ != nullptr) return std::string_view(own_block_, size);
  std::string_view text(next_, size);
  next_ += size;
  left_ -= size;
  return text;
}

std::string_view TextArena::Copy(std::string_view text) {
  char* room = Reserve(text.size());
  if (!text.empty()) std::memcpy(room, text.data(), text.size());
  return Commit(text.size());
}

}  // namespace parser
