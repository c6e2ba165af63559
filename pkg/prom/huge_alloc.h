// An allocator for the large per-scrape arrays of a gathering. A 100k-rule scrape fills tens of
// megabytes of fresh memory; in 4 KiB pages the page faults cost more than the work itself, so
// large blocks are mapped on 2 MiB boundaries and offered to the kernel for huge pages.
#pragma once

#include <cstddef>
#include <new>

namespace prom {

namespace huge {
inline constexpr std::size_t kHugePage = 2 * 1024 * 1024;
// Blocks at least this large go to the huge-page path; smaller ones to operator new.
void* Allocate(std::size_t bytes);
void Deallocate(void* block, std::size_t bytes);
}  // namespace huge

template <typename T>
struct HugeAllocator {
  using value_type = T;
  HugeAllocator() = default;
  template <typename U>
  HugeAllocator(const HugeAllocator<U>&) {}

  T* allocate(std::size_t n) { return static_cast<T*>(huge::Allocate(n * sizeof(T))); }
  void deallocate(T* block, std::size_t n) { huge::Deallocate(block, n * sizeof(T)); }

  template <typename U>
  bool operator==(const HugeAllocator<U>&) const {
    return true;
  }
};

}  // namespace prom
