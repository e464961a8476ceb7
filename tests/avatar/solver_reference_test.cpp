// The solver on MediaPipe's outputs for real footage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "landmark_visibility.h"
#include "orvane/avatar/skeleton.h"
#include "orvane/avatar/solver.h"
#include "reference_frames.h"
#include "rotation_math.h"
#include "stream_geometry.h"
#include "test_paths.h"

namespace orvane::avatar::test {
namespace {

using namespace detail;
using H = HumanoidBone;

constexpr double kMaxMedianJointErrorMetres = 0.03;
constexpr double kMaxStepRad = kPi / 2.0;

// Joints whose pose landmark is the head of an avatar bone.
struct Joint {
  H bone;
  std::size_t landmark;
};
std::vector<Joint> body_joints() {
  std::vector<Joint> joints;
  for (std::size_t side = 0; side < 2; ++side) {
    const ArmSide& arm = kArms[side];
    const LegSide& leg = kLegs[side];
    joints.insert(joints.end(), {{arm.upper_arm, arm.shoulder_landmark},
                                 {arm.lower_arm, arm.elbow_landmark},
                                 {arm.hand, arm.wrist_landmark},
                                 {leg.upper_leg, leg.hip_landmark},
                                 {leg.lower_leg, leg.knee_landmark},
                                 {leg.foot, leg.ankle_landmark}});
  }
  return joints;
}

TEST(SolverOnFootage, ForwardKinematicsMatchesWorldLandmarksOnFullBodyClip) {
  ORVANE_REQUIRE_TESTDATA();
  const auto frames = reference_frames("fullbody_squats");
  const Skeleton skeleton = measure_skeleton(frames);
  SolverOptions options;
  options.smoothing.enabled = false;
  HumanoidSolver solver(options);
  std::vector<double> errors;
  for (const MotionFrame& frame : frames) {
    const auto joints = forward_kinematics(skeleton, solver.solve(frame));
    if (!frame.pose.present) continue;
    const Vec3 fk_hips =
        midpoint(joints[index_of(H::leftUpperLeg)], joints[index_of(H::rightUpperLeg)]);
    const Vec3 seen_hips = midpoint(world_to_avatar(frame.pose.world[pose::kLeftHip]),
                                    world_to_avatar(frame.pose.world[pose::kRightHip]));
    for (const Joint& joint : body_joints()) {
      if (!landmark_seen(frame.pose, joint.landmark, kDefaultVisibilityThreshold)) continue;
      const Vec3 fk = joints[index_of(joint.bone)] - fk_hips;
      const Vec3 seen = world_to_avatar(frame.pose.world[joint.landmark]) - seen_hips;
      errors.push_back(length(fk - seen));
    }
  }
  ASSERT_FALSE(errors.empty());
  std::nth_element(errors.begin(), errors.begin() + errors.size() / 2, errors.end());
  const double median_metres = errors[errors.size() / 2];
  RecordProperty("median_joint_error_mm", std::to_string(median_metres * 1000.0));
  EXPECT_LT(median_metres, kMaxMedianJointErrorMetres);
}

class SolverOnClip : public ::testing::TestWithParam<const char*> {};

TEST_P(SolverOnClip, StaysFiniteAndNeverJumps) {
  ORVANE_REQUIRE_TESTDATA();
  HumanoidSolver solver;
  const auto frames = reference_frames(GetParam());
  HumanoidPose previous = solver.solve(frames.front());
  for (std::size_t index = 1; index < frames.size(); ++index) {
    const HumanoidPose& pose = solver.solve(frames[index]);
    ASSERT_TRUE(is_finite(pose.hips_position)) << "frame " << index;
    for (std::size_t i = 0; i < kHumanoidBoneCount; ++i) {
      const Quat q = pose.rotations[i];
      ASSERT_TRUE(std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) &&
                  std::isfinite(q.w))
          << "frame " << index << " " << vrm_bone_name(static_cast<H>(i));
      EXPECT_NEAR(dot(q, q), 1.0, 1e-6);
      EXPECT_LE(angle_between(previous.rotations[i], q), kMaxStepRad)
          << "frame " << index << " " << vrm_bone_name(static_cast<H>(i));
    }
    previous = pose;
  }
}

INSTANTIATE_TEST_SUITE_P(Clips, SolverOnClip,
                         ::testing::Values("fullbody_squats", "face_expressions_webcam",
                                           "hand_reaching", "webcam_hand_gestures",
                                           "webcam_sign_language_c"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace orvane::avatar::test
