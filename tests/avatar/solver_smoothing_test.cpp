// The one-euro smoothing at its defaults: at most one frame behind a steady motion, on the
// short path, unit length; and off when switched off.
#include <gtest/gtest.h>

#include "orvane/avatar/skeleton.h"
#include "orvane/avatar/solver.h"
#include "rotation_math.h"
#include "synthetic_frames.h"

namespace orvane::avatar::test {
namespace {

using namespace detail;
using H = HumanoidBone;

constexpr double kDeg = kPi / 180.0;
constexpr double kFrameSeconds = 1.0 / 30.0;
constexpr double kRampSeconds = 1.0;

class SmoothingLag : public ::testing::TestWithParam<double> {};

// The arm swings down and the body walks sideways at a steady speed; once settled, the output
// trails the input by no more than one frame's worth of motion. The walk is faster than a
// planted foot may slide, so the feet step along with it.
TEST_P(SmoothingLag, TrailsASteadyMotionByAtMostOneFrame) {
  const double turn_deg_per_s = GetParam();
  constexpr double walk_m_per_s = 0.5;  // stays inside the frame
  HumanoidSolver solver;                               // default smoothing
  const Skeleton skeleton = reference_skeleton();
  const std::size_t arm = index_of(H::leftUpperArm);
  for (double t = 0.0; t <= kRampSeconds; t += kFrameSeconds) {
    HumanoidPose input;
    input.rotations[arm] = axis_angle({0, 0, 1}, -turn_deg_per_s * kDeg * t);
    input.hips_position = {walk_m_per_s * t, 0.0, 0.0};
    const HumanoidPose& out = solver.solve(synthetic_frame(skeleton, input, kEverything, t));
    EXPECT_NEAR(dot(out.rotations[arm], out.rotations[arm]), 1.0, 1e-9);
    if (t < kRampSeconds / 2) continue;
    EXPECT_LE(angle_between(out.rotations[arm], input.rotations[arm]) / kDeg,
              turn_deg_per_s * kFrameSeconds)
        << "t " << t;
    EXPECT_LE(length(out.hips_position - input.hips_position), walk_m_per_s * kFrameSeconds)
        << "t " << t;
  }
}

INSTANTIATE_TEST_SUITE_P(Speeds, SmoothingLag, ::testing::Values(10.0, 90.0, 360.0));

TEST(Smoothing, FollowsTheShortPathAndSwitchesOff) {
  const Skeleton skeleton = reference_skeleton();
  HumanoidPose input;
  const std::size_t arm = index_of(H::leftUpperArm);
  input.rotations[arm] = axis_angle({0, 0, 1}, -40.0 * kDeg);
  // The same rotation written both ways round must not make the filter swing the long way.
  HumanoidSolver smoothed;
  SolverOptions off;
  off.smoothing.enabled = false;
  HumanoidSolver raw(off);
  for (int k = 0; k < 10; ++k) {
    const MotionFrame frame = synthetic_frame(skeleton, input, kEverything, k * kFrameSeconds);
    const Quat s = smoothed.solve(frame).rotations[arm];
    EXPECT_LT(angle_between(s, input.rotations[arm]) / kDeg, 0.5) << "frame " << k;
    EXPECT_LT(angle_between(raw.solve(frame).rotations[arm], input.rotations[arm]) / kDeg, 1e-3);
    input.rotations[arm] = negated(input.rotations[arm]);
  }
}

}  // namespace
}  // namespace orvane::avatar::test
