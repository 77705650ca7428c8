/*
 * Replaces the global allocation functions of the whole program with ones built on malloc and
 * free. A flag and a count kept per thread let a counter object see just the allocations of its
 * own thread.
 */
#include "core/shared/tests/support/allocationcounter.h"

#include <cstdlib>
#include <new>

namespace {

thread_local bool t_armed = false;
thread_local std::size_t t_count = 0;

void* Allocate(std::size_t size, std::size_t alignment) {
  if (t_armed) ++t_count;
  // malloc(0) may return null, which would be taken for a failure below.
  if (size == 0) size = 1;
  // aligned_alloc wants a multiple of the alignment: 100 bytes at 64 become 128.
  void* p = alignment <= alignof(std::max_align_t)
                ? std::malloc(size)
                : std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

namespace Kestrune::Testing {

AllocationCounter::AllocationCounter() {
  // Starts from zero for each instance, so a second one on the same thread also restarts the count
  // of the first.
  t_count = 0;
  t_armed = true;
}
AllocationCounter::~AllocationCounter() { t_armed = false; }
std::size_t AllocationCounter::Count() const { return t_count; }

}  // namespace Kestrune::Testing

void* operator new(std::size_t size) { return Allocate(size, alignof(std::max_align_t)); }
void* operator new(std::size_t size, std::align_val_t alignment) {
  return Allocate(size, static_cast<std::size_t>(alignment));
}
// The nothrow forms too, so that what they allocate meets the delete below.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  // Allocate throws, and an exception leaving a noexcept function would end the program.
  try {
    return Allocate(size, alignof(std::max_align_t));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size, static_cast<std::size_t>(alignment));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
// free accepts memory from both malloc and aligned_alloc, so size and alignment can be ignored.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
