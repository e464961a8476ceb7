#include "orvane/projects/chunks.h"

#include <gtest/gtest.h>

namespace orvane::projects {
namespace {

struct SplitCase {
  std::int64_t frame_count;
  unsigned processors;
  std::vector<Chunk> chunks;
  friend void PrintTo(const SplitCase& c, std::ostream* os) {
    *os << c.frame_count << " frames, " << c.processors << " processors";
  }
};

class ChunkSplit : public testing::TestWithParam<SplitCase> {};

TEST_P(ChunkSplit, MatchesTheWorkedTable) {
  EXPECT_EQ(split_into_chunks(GetParam().frame_count, GetParam().processors), GetParam().chunks);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ChunkSplit,
    testing::Values(SplitCase{1000, 8, {{0, 250}, {250, 500}, {500, 750}, {750, 1000}}},
                    SplitCase{10, 8, {{0, 3}, {3, 6}, {6, 9}, {9, 10}}},
                    // The last chunk starts past its end and yields nothing.
                    SplitCase{5, 8, {{0, 2}, {2, 4}, {4, 5}, {6, 5}}},
                    SplitCase{900, 2, {{0, 900}}}, SplitCase{900, 3, {{0, 900}}},
                    // One logical processor still gives the calling process its chunk.
                    SplitCase{900, 1, {{0, 900}}}, SplitCase{65, 4, {{0, 33}, {33, 65}}}));

TEST(ChunkSplit, EmptyChunksAreDescribedAsSuch) {
  EXPECT_TRUE((Chunk{6, 5}).empty());
  EXPECT_EQ(describe_chunk(3, {6, 5}), "chunk 3 (no frames)");
  EXPECT_EQ(describe_chunk(2, {500, 750}), "chunk 2 (frames 500 to 749)");
}

}  // namespace
}  // namespace orvane::projects
