// Limbs that are not seen relax, and landmarks at the visibility threshold do not make them
// snap.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "landmark_indices.h"
#include "orvane/avatar/skeleton.h"
#include "orvane/avatar/solver.h"
#include "reference_frames.h"
#include "rotation_math.h"
#include "stream_geometry.h"
#include "synthetic_frames.h"
#include "test_paths.h"

namespace orvane::avatar::test {
namespace {

using namespace detail;
using H = HumanoidBone;

constexpr double kDeg = kPi / 180.0;
constexpr double kFrameSeconds = 1.0 / 30.0;
constexpr std::array kLimbBones{
    H::leftUpperArm, H::leftLowerArm,  H::rightUpperArm, H::rightLowerArm, H::leftUpperLeg,
    H::leftLowerLeg, H::rightUpperLeg, H::rightLowerLeg, H::leftFoot,      H::rightFoot};

// Angle between an upper arm's direction, by forward kinematics, and straight down.
double upper_arm_from_down_deg(const HumanoidPose& pose, H upper_arm, H lower_arm) {
  const auto joints = forward_kinematics(reference_skeleton(), pose);
  const Vec3 arm = normalized(joints[index_of(lower_arm)] - joints[index_of(upper_arm)]);
  return std::acos(std::clamp(-arm.y, -1.0, 1.0)) / kDeg;
}

class UpperBodyClip : public ::testing::TestWithParam<const char*> {};

// Shoulders-up framing: the elbows are out of the picture, and the arms hang.
TEST_P(UpperBodyClip, ArmsHangWhereTheElbowsAreUnseen) {
  ORVANE_REQUIRE_TESTDATA();
  HumanoidSolver solver;
  std::array<double, 2> unseen_since{-1.0, -1.0};
  std::size_t checked = 0;
  for (const MotionFrame& frame : reference_frames(GetParam())) {
    const HumanoidPose& pose = solver.solve(frame);
    // The camera's view: MediaPipe's LEFT_ELBOW is the person's left, the avatar's left.
    const std::array<std::size_t, 2> elbows{pose::kLeftElbow, pose::kRightElbow};
    const std::array<std::array<H, 2>, 2> arms{
        {{H::leftUpperArm, H::leftLowerArm}, {H::rightUpperArm, H::rightLowerArm}}};
    for (std::size_t side = 0; side < 2; ++side) {
      const std::size_t elbow = elbows[side];
      const bool unseen = !frame.pose.present || frame.pose.visibility[elbow] < 0.3F ||
                          frame.pose.image[elbow].y > 1.05F;
      if (!unseen) {
        unseen_since[side] = -1.0;
        continue;
      }
      if (unseen_since[side] < 0.0) unseen_since[side] = frame.time_seconds;
      // Past the hold and the ease to rest.
      if (frame.time_seconds - unseen_since[side] < 1.2) continue;
      ++checked;
      EXPECT_LT(upper_arm_from_down_deg(pose, arms[side][0], arms[side][1]), 45.0)
          << "t " << frame.time_seconds << " side " << side;
    }
  }
  EXPECT_GT(checked, 50U);
}

INSTANTIATE_TEST_SUITE_P(Clips, UpperBodyClip,
                         ::testing::Values("webcam_hand_gestures", "face_expressions_webcam"),
                         [](const auto& info) { return std::string(info.param); });

// A still person whose raised foot and one wrist hover around the visibility threshold, as in a
// yoga pose: with smoothing on, no limb bone turns more than 5 degrees from one frame
// to the next after the first second.
TEST(VisibilityAtTheThreshold, AStillPoseStaysStill) {
  HumanoidPose posed;
  // The left knee out to the side with the thigh turned outwards, as in a tree pose: without
  // the shin, the thigh's direction alone does not say how it is turned.
  posed.rotations[index_of(H::leftUpperLeg)] =
      axis_angle({0.0, 0.0, 1.0}, 60.0 * kDeg) * axis_angle({0.0, 1.0, 0.0}, -80.0 * kDeg);
  posed.rotations[index_of(H::leftLowerLeg)] = axis_angle({1.0, 0.0, 0.0}, 100.0 * kDeg);
  posed.rotations[index_of(H::rightUpperArm)] = axis_angle({0.0, 0.0, 1.0}, 30.0 * kDeg);
  posed.rotations[index_of(H::rightLowerArm)] = axis_angle({0.0, 1.0, 0.0}, 60.0 * kDeg);
  HumanoidSolver solver;
  HumanoidPose previous;
  double worst_deg = 0.0;
  for (int i = 0; i < 90; ++i) {
    const double t = i * kFrameSeconds;
    MotionFrame frame = synthetic_frame(reference_skeleton(), posed, kEverything, t);
    const float hover = i % 2 == 0 ? 0.45F : 0.55F;
    for (const std::size_t landmark :
         {kLegs[0].ankle_landmark, kLegs[0].foot_index_landmark, kArms[1].wrist_landmark})
      frame.pose.visibility[landmark] = hover;
    const HumanoidPose& pose = solver.solve(frame);
    if (t > 1.0) {
      for (const H bone : kLimbBones)
        worst_deg = std::max(worst_deg, angle_between(previous.rotations[index_of(bone)],
                                                      pose.rotations[index_of(bone)]) /
                                            kDeg);
    }
    previous = pose;
  }
  EXPECT_LT(worst_deg, 5.0);
}

}  // namespace
}  // namespace orvane::avatar::test
