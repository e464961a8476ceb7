#include "orvane/projects/video_frames.h"
#include "damaged_videos.h"
#include "temporary_folder.h"

#include <gtest/gtest.h>

#include <functional>

namespace orvane::projects {
namespace {

struct DamageCase {
  const char* name;
  std::function<std::filesystem::path(const std::filesystem::path&)> make;
  VideoFrameCount expected;
  const char* warning;  // empty: nothing is missing
  friend void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }
};

class VideoFrames : public testing::TestWithParam<DamageCase> {};

// As many frames as FFmpeg's own decoder gives, numbered without gaps.
TEST_P(VideoFrames, AreReadUpToTheRealEndOfTheStream) {
  ORVANE_REQUIRE_TESTDATA();
  test::TempFolder folder;
  const auto video = GetParam().make(folder.path());
  const VideoFrameCount& expected = GetParam().expected;

  const VideoFrameCount counted = count_video_frames(video);
  EXPECT_EQ(counted.decoded, expected.decoded);
  EXPECT_EQ(counted.listed, expected.listed);
  EXPECT_EQ(counted.undecodable, expected.undecodable);
  EXPECT_EQ(describe_missing_frames(counted), GetParam().warning);

  // Converting every frame meets the same frames as only decoding them.
  VideoFrameReader reader(video);
  cv::Mat frame;
  std::int64_t frames = 0;
  while (reader.read(frame)) {
    EXPECT_EQ(frame.cols, 360) << "frame " << frames;
    ++frames;
  }
  EXPECT_EQ(frames, expected.decoded);
  EXPECT_EQ(reader.count().undecodable, expected.undecodable);
}

INSTANTIATE_TEST_SUITE_P(
    Damage, VideoFrames,
    testing::Values(
        DamageCase{"intact", [](const auto&) { return test::squats_video(); }, {65, 65, {}}, ""},
        DamageCase{"corrupted_in_the_middle",
                   test::corrupted_squats,
                   {63, 65, {{27, 2}}},
                   "2 frames could not be decoded (2 before frame 27)"},
        DamageCase{"cut_in_half",
                   test::truncated_squats,
                   {28, 65, {{26, 1}}},
                   "1 frame could not be decoded (1 before frame 26); the container lists 65 "
                   "frames but the stream ends after 28 decoded; the file may be cut short"},
        DamageCase{"variable_rate", test::variable_rate_squats, {65, 40, {}}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvane::projects
