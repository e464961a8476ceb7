#include "damaged_videos.h"
#include "fake_detect.h"
#include "orvane/projects/parallel_processing.h"
#include "orvane/projects/project_data.h"
#include "orvane/projects/project_folder.h"
#include "temporary_folder.h"

#include <gtest/gtest.h>

namespace orvane::projects {
namespace {

struct SplitCase {
  const char* name;
  std::filesystem::path (*make)(const std::filesystem::path& folder);
  unsigned logical_processors;
  std::size_t frames;  // that decode
  VideoFrameCount expected;
  friend void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }
};

class FrameCountSplit : public testing::TestWithParam<SplitCase> {};

// The chunks cover the frames that really decode, whatever the container lists: every process
// numbers them alike, and the project holds one record and one picture for each, element i for
// picture i. One chunk starts before the count, up to the container's count.
TEST_P(FrameCountSplit, ChunksCoverEveryDecodedFrame) {
  ORVANE_REQUIRE_TESTDATA();
  orvane::test::TempFolder folder;
  const auto video = GetParam().make(folder.path());
  const auto output = folder.path() / "project";
  const ProcessedVideo processed =
      process_video_into_project("resources", video, output, {}, test::fake_detect,
                                 {.logical_processors = GetParam().logical_processors});

  EXPECT_EQ(processed.frames.decoded, GetParam().expected.decoded);
  EXPECT_EQ(processed.frames.listed, GetParam().expected.listed);
  EXPECT_EQ(processed.frames.undecodable, GetParam().expected.undecodable);
  ASSERT_EQ(processed.records.size(), GetParam().frames);
  for (std::size_t i = 0; i < processed.records.size(); ++i) {
    EXPECT_EQ(processed.records[i].pose_full[0], double(i));
    EXPECT_TRUE(std::filesystem::exists(picture_path(output, i))) << i;
  }
  EXPECT_FALSE(std::filesystem::exists(picture_path(output, GetParam().frames)));
  EXPECT_EQ(read_project_data_file(data_file_path(output)).size(), GetParam().frames);
}

INSTANTIATE_TEST_SUITE_P(
    Videos, FrameCountSplit,
    testing::Values(
        // The container estimates 40 frames from its duration and starting rate.
        SplitCase{
            "variable_rate_two_chunks", orvane::test::variable_rate_squats, 4, 65, {65, 40, {}}},
        SplitCase{
            "variable_rate_one_chunk", orvane::test::variable_rate_squats, 2, 65, {65, 40, {}}},
        SplitCase{"corrupted_in_the_middle_two_chunks",
                  orvane::test::corrupted_squats,
                  4,
                  63,
                  {63, 65, {{27, 2}}}},
        SplitCase{"corrupted_in_the_middle_one_chunk",
                  orvane::test::corrupted_squats,
                  2,
                  63,
                  {63, 65, {{27, 2}}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvane::projects
