// The whole-clip measure, checked on MediaPipe's own data: it must reproduce the spread that
// MediaPipe's brightened runs show against its references.
#include <gtest/gtest.h>

#include "clip_fidelity.h"
#include "landmark_comparison.h"
#include "reference_json.h"

namespace orvane::landmarks {
namespace {

struct SpreadCase {
  const char* clip;
  const char* model;
  double agreement;
  double median;
  double p90;
  double max;
};

void PrintTo(const SpreadCase& c, std::ostream* os) { *os << c.clip << " " << c.model; }

class MediapipeSpread : public ::testing::TestWithParam<SpreadCase> {};

// The figures published beside the brightened runs, given to four decimals.
TEST_P(MediapipeSpread, MatchesThePublishedTable) {
  ORVANE_REQUIRE_TESTDATA();
  const SpreadCase& c = GetParam();
  const auto reference = vision::test::read_reference(c.clip, c.model);
  const auto plus1 = vision::test::read_plus1(c.clip, c.model);
  const ClipSpread s = clip_spread(plus1, reference, record_kind(reference));
  constexpr double kRounding = 0.5e-4;
  EXPECT_NEAR(s.agreement(), c.agreement, 0.5e-3);
  EXPECT_NEAR(s.median(), c.median, kRounding);
  EXPECT_NEAR(s.p90(), c.p90, kRounding);
  EXPECT_NEAR(s.max(), c.max, kRounding);
}

INSTANTIATE_TEST_SUITE_P(
    References, MediapipeSpread,
    ::testing::Values(
        // Frames without a pose and poses with few visible points; an even number of frames.
        SpreadCase{"hand_reaching", "pose_landmarker_heavy", 0.861, 0.0140, 0.1524, 1.2309},
        // Two hands that swap places in MediaPipe's order between the runs.
        SpreadCase{"webcam_sign_language_c", "hand_landmarker", 0.988, 0.0004, 0.0016, 0.0444},
        SpreadCase{"fullbody_squats", "hand_landmarker", 0.985, 0.0001, 0.0003, 0.0014},
        // No face in any frame.
        SpreadCase{"fullbody_squats", "face_landmarker", 1.0, 0, 0, 0},
        SpreadCase{"webcam_hand_gestures", "face_landmarker", 1.0, 0.0001, 0.0003, 0.0005}),
    [](const auto& info) { return std::string(info.param.clip) + "_" + info.param.model; });

// The lite pose network is a different model: far outside the heavy one's spread on a clip
// where the heavy one barely moves.
TEST(ClipJudgement, FailsAnotherModelAndNamesTheFrames) {
  ORVANE_REQUIRE_TESTDATA();
  const auto lite = vision::test::read_reference("fullbody_squats", "pose_landmarker_lite");
  const auto reference = vision::test::read_reference("fullbody_squats", "pose_landmarker_heavy");
  const auto plus1 = vision::test::read_plus1("fullbody_squats", "pose_landmarker_heavy");
  const ClipJudgement j = judge_clip(lite, reference, plus1);
  ASSERT_EQ(j.failures.size(), 2u);
  EXPECT_TRUE(j.failures[0].starts_with("median ")) << j.failures[0];
  EXPECT_TRUE(j.failures[1].starts_with("p90 ")) << j.failures[1];
  const auto lines = diverging_frames(j);
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines[0].find("frames above the p90 bound: "), std::string::npos) << lines[0];
}

}  // namespace
}  // namespace orvane::landmarks
