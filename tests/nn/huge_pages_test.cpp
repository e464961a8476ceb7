// Load-time memory: huge-page buffers and the arena our kernels' packed weights come from.

#include "huge_pages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace orvane::nn {
namespace {

// Takes a HugePageBuffer through construction, move, partial shrink and shrink to zero, and fills
// blocks from a WeightArena to check them against each other. Both tests write known values and
// read them back later, so bytes lost or overwritten in between show up. The arena's blocks are
// filled before finish() and read again after it.
constexpr std::size_t kMiB = std::size_t{1} << 20;

bool all_zero(const float* floats, std::size_t count) {
  return std::all_of(floats, floats + count, [](float f) { return f == 0.0f; });
}

TEST(HugePageBuffer, StartsOnA2MiBBoundaryZeroedAndKeepsItsBytesThroughMoveAndShrink) {
  HugePageBuffer buffer(5 * kMiB + 123);
  ASSERT_NE(buffer.data(), nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.data()) % (2 * kMiB), 0u);
  EXPECT_TRUE(std::all_of(buffer.data(), buffer.data() + buffer.size(),
                          [](std::byte b) { return b == std::byte{0}; }));
  // The stride is just under 4096, so every 4 KiB stretch gets a sample; successive samples step
  // by 4093 % 251 = 77, which exposes shifted pages.
  for (std::size_t i = 0; i < buffer.size(); i += 4093) buffer.data()[i] = std::byte(i % 251);

  HugePageBuffer moved(std::move(buffer));
  EXPECT_EQ(buffer.data(), nullptr);
  moved.shrink(3 * kMiB + 5);  // splits the huge page the cut falls in
  EXPECT_EQ(moved.size(), 3 * kMiB + 5);
  for (std::size_t i = 0; i < moved.size(); i += 4093)
    ASSERT_EQ(moved.data()[i], std::byte(i % 251)) << "byte " << i;

  moved.shrink(0);
  EXPECT_EQ(moved.data(), nullptr);
  EXPECT_EQ(HugePageBuffer(0).data(), nullptr);
}

TEST(WeightArena, HandsOutAlignedZeroedBlocksThatNeverOverlapWithinAndAcrossRegions) {
  WeightArena arena;
  // The 80 MiB block does not fit the first region's room and takes a region of its own.
  const std::vector<std::size_t> counts = {1, 15, 16, 1000, 20 * kMiB, 3, 0, 7};
  std::vector<std::pair<float*, std::size_t>> blocks;
  for (std::size_t count : counts) {
    float* block = arena.allocate(count);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 64, 0u) << count << " floats";
    EXPECT_TRUE(all_zero(block, count + 16)) << count << " floats, with the slack after them";
    std::fill(block, block + count, 1.0f);
    blocks.emplace_back(block, count + 16);
  }
  arena.finish();
  std::sort(blocks.begin(), blocks.end());
  for (std::size_t k = 1; k < blocks.size(); ++k)
    EXPECT_LE(blocks[k - 1].first + blocks[k - 1].second, blocks[k].first);
  // Only count floats of each block were set to 1, so its last 16 must still be zero after the
  // other blocks were filled and finish() ran.
  for (auto [block, floats] : blocks) EXPECT_TRUE(all_zero(block + floats - 16, 16));
}

}  // namespace
}  // namespace orvane::nn
