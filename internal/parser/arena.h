// Append-only storage for the texts of one reading, so the model holds views instead of copies.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace parser {

// Texts handed out stay where they are until the arena is destroyed; moving the arena keeps
// them valid, copying is not allowed.
class TextArena {
 public:
  TextArena() = default;
  TextArena(TextArena&&) noexcept = default;
  TextArena& operator=(TextArena&&) noexcept = default;
  TextArena(const TextArena&) = delete;
  TextArena& operator=(const TextArena&) = delete;

  // Room for up to `size` bytes, valid until the next Reserve or Copy; Commit keeps a prefix.
  char* Reserve(std::size_t size);
  std::string_view Commit(std::size_t size);

  std::string_view Copy(std::string_view text);

  // Bytes held in blocks, including unused room.
  std::size_t Capacity() const { return capacity_; }

 private:
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* next_ = nullptr;
  char* own_block_ = nullptr;  // where the last Reserve put a long text
  std::size_t left_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace parser
