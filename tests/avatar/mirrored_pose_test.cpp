// A pose's mirror image is what the solver makes of the person's mirror image: the same frames
// read as if their picture had been flipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "orvane/avatar/mirrored_pose.h"
#include "orvane/avatar/solver.h"
#include "reference_frames.h"
#include "rotation_math.h"
#include "test_paths.h"

namespace orvane::avatar::test {
namespace {

using namespace detail;

// The parameter is the name of a reference clip.
class MirroredPose : public ::testing::TestWithParam<const char*> {};

// Solves each frame twice, once as seen and once with its view flipped, and expects mirrored_pose
// of the first to match the second. Each view has its own solver, so nothing one keeps between
// frames can reach the other.
TEST_P(MirroredPose, IsTheSolveOfTheMirrorImage) {
  ORVANE_REQUIRE_TESTDATA();
  SolverOptions options;
  // Without smoothing, each frame compares the solves themselves and not filtered results.
  options.smoothing.enabled = false;
  HumanoidSolver as_seen(options);
  HumanoidSolver as_mirror(options);
  double worst_rad = 0.0;
  // The frame is a copy because its view is changed below; the solve as seen must come before that
  // change.
  for (MotionFrame frame : reference_frames(GetParam())) {
    const HumanoidPose seen = as_seen.solve(frame);
    const HumanoidPose mirrored = mirrored_pose(seen);
    frame.view = PictureView::mirrored;  // the person's right read as their left
    const HumanoidPose& expected = as_mirror.solve(frame);
    for (std::size_t i = 0; i < kHumanoidBoneCount; ++i) {
      // Keeps the largest angle over all bones and frames; the single check after the loop allows
      // less than one degree, about 0.017 radians.
      worst_rad = std::max(worst_rad, angle_between(mirrored.rotations[i], expected.rotations[i]));
      EXPECT_EQ(mirrored.sources[i], expected.sources[i])
          << vrm_bone_name(static_cast<HumanoidBone>(i));
    }
    EXPECT_NEAR(mirrored.hips_position.x, expected.hips_position.x, 1e-6);
    EXPECT_NEAR(mirrored.hips_position.y, expected.hips_position.y, 1e-6);
    for (std::size_t i = 0; i < kExpressionCount; ++i)
      EXPECT_NEAR(mirrored.expressions[i], expected.expressions[i], 1e-6)
          << expression_name(static_cast<Expression>(i));
    // Blendshapes must match exactly, while the expressions above may differ by rounding.
    for (std::size_t i = 0; i < kBlendshapeCount; ++i)
      EXPECT_EQ(mirrored.blendshapes[i], expected.blendshapes[i]) << blendshape_name(i);
    // Mirroring twice must give back the first pose, whatever the solver does with a flipped view.
    const HumanoidPose back = mirrored_pose(mirrored);
    for (std::size_t i = 0; i < kHumanoidBoneCount; ++i)
      EXPECT_LT(angle_between(back.rotations[i], seen.rotations[i]), 1e-6);
  }
  EXPECT_LT(worst_rad * 180.0 / kPi, 1.0);
}

// The clip's name becomes the test's suffix, so it may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Clips, MirroredPose,
                         ::testing::Values("fullbody_squats", "face_expressions_webcam"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace orvane::avatar::test
