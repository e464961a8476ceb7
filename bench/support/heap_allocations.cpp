#include "heap_allocations.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long> allocations{0};
thread_local bool uncounted = false;

// Out of line so the compiler does not pair the replaced operators with malloc/free itself.
[[gnu::noinline]] void release(void* p) noexcept { std::free(p); }

}  // namespace

void* operator new(std::size_t size) {
  if (!uncounted) allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }

namespace orvane::bench {

long heap_allocations() { return allocations.load(std::memory_order_relaxed); }

UncountedScope::UncountedScope() : was_uncounted_(uncounted) { uncounted = true; }
UncountedScope::~UncountedScope() { uncounted = was_uncounted_; }

}  // namespace orvane::bench
