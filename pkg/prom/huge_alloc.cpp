#include "pkg/prom/huge_alloc.h"

#include <sys/mman.h>

#include <cstdint>

namespace prom::huge {
namespace {

std::size_t roundUp(std::size_t bytes) {
  return (bytes + kHugePage - 1) / kHugePage * kHugePage;
}

}  // namespace

void* Allocate(std::size_t bytes) {
  if (bytes < kHugePage) return ::operator new(bytes);
  const std::size_t size = roundUp(bytes);
  // Map one huge page more than needed and trim, so the block starts on a 2 MiB boundary.
  void* mapped =
      mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
  if (aligned > start) munmap(mapped, aligned - start);
  const std::size_t tail = (start + size + kHugePage) - (aligned + size);
  if (tail > 0) munmap(reinterpret_cast<void*>(aligned + size), tail);
  void* block = reinterpret_cast<void*>(aligned);
  madvise(block, size, MADV_HUGEPAGE);  // a hint: without huge pages it still works
  return block;
}

void Deallocate(void* block, std::size_t bytes) {
  if (bytes < kHugePage) {
    ::operator delete(block);
    return;
  }
  munmap(block, roundUp(bytes));
}

}  // namespace prom::huge
