#include "support/allocation_count.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long long> allocations{0};
}  // namespace

// Every plain form of new and delete is replaced, the nothrow and array ones too, so that
// whatever form allocates, the matching delete frees what malloc gave (the aligned forms
// keep the library's own pair).
namespace {
void* countedAllocation(std::size_t bytes) noexcept {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(bytes == 0 ? 1 : bytes);
}
}  // namespace

void* operator new(std::size_t bytes) {
  if (void* p = countedAllocation(bytes)) return p;
  throw std::bad_alloc();
}

void* operator new[](std::size_t bytes) {
  if (void* p = countedAllocation(bytes)) return p;
  throw std::bad_alloc();
}

void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
  return countedAllocation(bytes);
}

void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept {
  return countedAllocation(bytes);
}

void operator delete(void* p) noexcept {
  std::free(p);
}

void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

void operator delete[](void* p) noexcept {
  std::free(p);
}

void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}

void operator delete(void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}

void operator delete[](void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}

namespace tarvolk::test_support {

long long allocationCount() {
  return allocations.load(std::memory_order_relaxed);
}

}  // namespace tarvolk::test_support
