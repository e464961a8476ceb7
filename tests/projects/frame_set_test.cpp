#include "orvane/projects/frame_set.h"

#include <gtest/gtest.h>

namespace orvane::projects {
namespace {

using Kind = FrameSetError::Kind;

struct FrameSetCase {
  std::string text;
  std::vector<std::size_t> frames;
  std::optional<FrameSetError> error;
  friend void PrintTo(const FrameSetCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }
};

class FrameSetString : public testing::TestWithParam<FrameSetCase> {};

constexpr std::size_t kProjectFrames = 900;

TEST_P(FrameSetString, GivesTheFramesOrTheRefusedItem) {
  FrameSet set = parse_frames_string(GetParam().text, kProjectFrames);
  EXPECT_EQ(set.frames, GetParam().frames);
  EXPECT_EQ(set.error, GetParam().error);
}

FrameSetCase refused(std::string text, Kind kind, std::string item) {
  return {std::move(text), {}, FrameSetError{kind, std::move(item)}};
}

INSTANTIATE_TEST_SUITE_P(
    Table, FrameSetString,
    testing::Values(FrameSetCase{"", {}, {}}, FrameSetCase{"5", {5}, {}},
                    FrameSetCase{"3-6", {3, 4, 5, 6}, {}},
                    FrameSetCase{" 1, 3 - 5 ,,", {1, 3, 4, 5}, {}}, FrameSetCase{"7-7", {7}, {}},
                    FrameSetCase{"5, 5,2", {5, 5, 2}, {}}, FrameSetCase{" , ,", {}, {}},
                    FrameSetCase{"899", {899}, {}}, refused("6-3", Kind::invalid_range, "6-3"),
                    refused("-3", Kind::invalid_range, "-3"),
                    refused("3-", Kind::invalid_range, "3-"),
                    refused("1, 3 -  ", Kind::invalid_range, "3 -"),
                    refused("abc", Kind::not_a_frame_number, "abc"),
                    refused("2, 1.5", Kind::not_a_frame_number, "1.5"),
                    refused("1-2-3", Kind::not_a_frame_number, "1-2-3"),
                    refused("x-3", Kind::not_a_frame_number, "x-3"),
                    refused("+4", Kind::not_a_frame_number, "+4"),
                    refused("1 2", Kind::not_a_frame_number, "1 2"),
                    refused("900", Kind::beyond_last_frame, "900"),
                    refused("5, 890-905", Kind::beyond_last_frame, "890-905"),
                    // Refused before any frame of it is listed.
                    refused("0-99999999999999999999999", Kind::beyond_last_frame,
                            "0-99999999999999999999999")));

TEST(FrameSetString, MessagesNameTheItem) {
  EXPECT_EQ((FrameSetError{Kind::not_a_frame_number, "1.5"}).message(),
            "\"1.5\" is neither a frame number nor a range of frame numbers.");
  EXPECT_EQ((FrameSetError{Kind::beyond_last_frame, "950"}).message(),
            "\"950\" lies beyond the last frame of the project.");
}

TEST(FrameSetString, RangesAreReadWithoutExpanding) {
  FrameRanges ranges = parse_frame_ranges("2-4000000000, 9");
  ASSERT_FALSE(ranges.error);
  ASSERT_EQ(ranges.ranges.size(), 2u);
  EXPECT_EQ(ranges.ranges[0].last, 4000000000u);
  EXPECT_EQ(find_frame_beyond(ranges, 4000000001u), std::nullopt);
  EXPECT_EQ(find_frame_beyond(ranges, 10)->item, "2-4000000000");
}

}  // namespace
}  // namespace orvane::projects
