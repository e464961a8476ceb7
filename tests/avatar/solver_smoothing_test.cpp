// The one-euro smoothing at its defaults: at most one frame behind a steady motion, on the
// short path, unit length; and off when switched off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "one_euro.h"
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
  HumanoidSolver solver;                // default smoothing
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

// The same rotation written both ways round (q and -q) must not make the filter swing the long
// way or average to nothing.
TEST(Smoothing, FollowsTheShortPath) {
  const SmoothingOptions options;
  RotationFilterState state;
  for (int k = 0; k < 20; ++k) {
    const Quat target = axis_angle({0, 0, 1}, (-40.0 + 0.5 * k) * kDeg);
    const Quat sample = k % 2 == 0 ? target : negated(target);
    const Quat out = filter_rotation(state, sample, kFrameSeconds, options);
    EXPECT_NEAR(dot(out, out), 1.0, 1e-9);
    EXPECT_LT(angle_between(out, target) / kDeg, 1.0) << "frame " << k;
  }
}

// A still arm seen with landmark jitter: smoothed, the shown arm stays closer to where it is
// than the raw solve; switched off, the solve is the landmarks' own.
TEST(Smoothing, ReducesJitterAndSwitchesOff) {
  const Skeleton skeleton = reference_skeleton();
  const std::size_t arm = index_of(H::leftUpperArm);
  const Quat still = axis_angle({0, 0, 1}, -40.0 * kDeg);
  HumanoidSolver smoothed;
  SolverOptions off;
  off.smoothing.enabled = false;
  HumanoidSolver raw(off);
  std::uint32_t seed = 12345;
  const auto noise = [&seed] {
    seed = seed * 1664525U + 1013904223U;
    return static_cast<double>(seed >> 8) / static_cast<double>(1U << 24) - 0.5;
  };
  // The arm's direction: its twist about itself is not what the landmarks show.
  const auto off_by_deg = [](Quat a, Quat b) {
    const Vec3 x{1.0, 0.0, 0.0};
    return std::acos(std::clamp(dot(rotate(a, x), rotate(b, x)), -1.0, 1.0)) / kDeg;
  };
  double smoothed_square = 0.0, raw_square = 0.0;
  int counted = 0;
  for (int k = 0; k < 90; ++k) {
    HumanoidPose input;
    // About 2 degrees of jitter each frame, about the arm's two bending axes.
    input.rotations[arm] =
        axis_angle(normalized(Vec3{0.0, noise(), noise()}), 4.0 * kDeg * noise()) * still;
    const MotionFrame frame = synthetic_frame(skeleton, input, kEverything, k * kFrameSeconds);
    const Quat r = raw.solve(frame).rotations[arm];
    EXPECT_LT(off_by_deg(r, input.rotations[arm]), 1e-3) << "frame " << k;
    const Quat s = smoothed.solve(frame).rotations[arm];
    if (k < 15) continue;
    smoothed_square += std::pow(off_by_deg(s, still), 2);
    raw_square += std::pow(off_by_deg(r, still), 2);
    ++counted;
  }
  const double smoothed_rms = std::sqrt(smoothed_square / counted);
  const double raw_rms = std::sqrt(raw_square / counted);
  RecordProperty("jitter_rms_deg_raw", std::to_string(raw_rms));
  RecordProperty("jitter_rms_deg_smoothed", std::to_string(smoothed_rms));
  EXPECT_GT(raw_rms, 0.5);
  EXPECT_LT(smoothed_rms, 0.7 * raw_rms);
}

}  // namespace
}  // namespace orvane::avatar::test
