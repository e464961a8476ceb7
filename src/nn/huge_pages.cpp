#include "huge_pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

namespace orvane::nn {
namespace {

constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;
// A region holds the largest network's constants (54 MB as floats) or packed weights; what is
// reserved and never written costs no memory.
constexpr std::size_t kRegionBytes = std::size_t{64} << 20;
constexpr std::size_t kFloatAlignBytes = 64;
// Room past each block for a vector load that starts at its last float.
constexpr std::size_t kSlackFloats = 16;

std::size_t page_bytes() {
  static const auto bytes = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return bytes;
}

std::size_t round_up(std::size_t value, std::size_t step) {
  return (value + step - 1) / step * step;
}

}  // namespace

HugePageBuffer::HugePageBuffer(std::size_t bytes) {
  if (bytes == 0) return;
  const std::size_t length = round_up(bytes, page_bytes());
  // Mapped with room to start on a 2 MiB boundary, then cut to [start, start + length).
  const std::size_t mapped = length + kHugePageBytes;
  void* raw = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  auto* const first = static_cast<std::byte*>(raw);
  auto* const start = reinterpret_cast<std::byte*>(
      round_up(reinterpret_cast<std::uintptr_t>(first), kHugePageBytes));
  if (start != first) ::munmap(first, static_cast<std::size_t>(start - first));
  ::munmap(start + length, static_cast<std::size_t>(first + mapped - (start + length)));
  // Advice only: without transparent huge pages the buffer still works, with small pages.
  ::madvise(start, length, MADV_HUGEPAGE);
  data_ = start;
  size_ = bytes;
}

HugePageBuffer::~HugePageBuffer() {
  if (data_) ::munmap(data_, round_up(size_, page_bytes()));
}

HugePageBuffer::HugePageBuffer(HugePageBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

HugePageBuffer& HugePageBuffer::operator=(HugePageBuffer&& other) noexcept {
  HugePageBuffer gone(std::move(*this));
  data_ = std::exchange(other.data_, nullptr);
  size_ = std::exchange(other.size_, 0);
  return *this;
}

void HugePageBuffer::shrink(std::size_t bytes) {
  if (bytes >= size_) return;
  if (bytes == 0) {
    *this = HugePageBuffer();
    return;
  }
  const std::size_t kept = round_up(bytes, page_bytes());
  const std::size_t length = round_up(size_, page_bytes());
  if (kept < length) ::munmap(data_ + kept, length - kept);
  size_ = bytes;
}

void* allocate_advised(std::size_t alignment, std::size_t bytes) {
  const bool large = bytes >= kHugePageBytes;
  void* memory = nullptr;
  if (::posix_memalign(&memory, std::max({alignment, sizeof(void*), large ? kHugePageBytes : 0}),
                       bytes) != 0)
    return nullptr;
  if (large) ::madvise(memory, bytes / kHugePageBytes * kHugePageBytes, MADV_HUGEPAGE);
  return memory;
}

float* WeightArena::allocate(std::size_t count) {
  const std::size_t bytes = round_up((count + kSlackFloats) * sizeof(float), kFloatAlignBytes);
  if (regions_.empty() || used_ + bytes > regions_.back().size()) {
    if (!regions_.empty()) regions_.back().shrink(used_);
    regions_.emplace_back(std::max(bytes, kRegionBytes));
    used_ = 0;
  }
  auto* floats = reinterpret_cast<float*>(regions_.back().data() + used_);
  used_ += bytes;
  return floats;
}

void WeightArena::finish() {
  if (!regions_.empty()) regions_.back().shrink(used_);
}

}  // namespace orvane::nn
