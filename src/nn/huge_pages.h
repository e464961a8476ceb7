#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace orvane::nn {

// Zeroed memory on an anonymous mapping of its own, aligned to 2 MiB and advised for
// transparent huge pages, so that filling it takes one page fault per 2 MiB rather than one
// per 4 KiB page. Loading a network writes tens of megabytes once (the member's bytes, its
// constants, packed weights, activations), and where a fault is dear, as in a virtual machine
// (about 9 us each), the faults were most of the loading time. Pages count as resident only
// once written.
class HugePageBuffer {
 public:
  HugePageBuffer() = default;
  explicit HugePageBuffer(std::size_t bytes);  // throws std::bad_alloc
  ~HugePageBuffer();
  HugePageBuffer(HugePageBuffer&& other) noexcept;
  HugePageBuffer& operator=(HugePageBuffer&& other) noexcept;
  HugePageBuffer(const HugePageBuffer&) = delete;
  HugePageBuffer& operator=(const HugePageBuffer&) = delete;

  std::byte* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::span<const std::byte> bytes() const { return {data_, size_}; }
  // Hands the pages past the first `bytes` back to the system, splitting a huge page that
  // straddles the cut; a larger `bytes` than size() does nothing.
  void shrink(std::size_t bytes);

 private:
  std::byte* data_ = nullptr;
  std::size_t size_ = 0;
};

// Heap memory aligned to `alignment` (a power of 2), freed with std::free; from 2 MiB up it
// starts on a 2 MiB boundary and its whole 2 MiB pages are advised for huge pages. For memory
// others allocate, as XNNPACK does its workspace. Null when out of memory.
void* allocate_advised(std::size_t alignment, std::size_t bytes);

// Zeroed, 64-byte aligned floats that live as long as the arena: a network's constants as
// parsed, our kernels' packed weights and scratch. They are carved from reserved huge-page buffers
// one after another; finish() returns what was reserved and not used.
class WeightArena {
 public:
  float* allocate(std::size_t count);
  void finish();

 private:
  std::vector<HugePageBuffer> regions_;
  std::size_t used_ = 0;  // bytes handed out from the last region
};

}  // namespace orvane::nn
