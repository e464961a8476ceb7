// Finger joints bend as far as the hand's world landmarks show, on real footage.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "landmark_indices.h"
#include "orvane/avatar/solver.h"
#include "reference_frames.h"
#include "rest_geometry.h"
#include "rotation_math.h"
#include "stream_geometry.h"
#include "synthetic_frames.h"
#include "test_paths.h"

namespace orvane::avatar::test {
namespace {

using namespace detail;
using H = HumanoidBone;

double angle_deg(Vec3 a, Vec3 b) {
  return std::acos(std::clamp(dot(normalized(a), normalized(b)), -1.0, 1.0)) * 180.0 / kPi;
}

double median(std::vector<double> values) {
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

Vec3 point(const HandLandmarks& hand, std::size_t i) {
  return {hand.world[i].x, hand.world[i].y, hand.world[i].z};
}

class FingerJointAngles : public ::testing::TestWithParam<const char*> {};

// At each joint, the angle between the segment before it and the one after it (before the
// base joint: wrist to base joint), in the landmarks and in the solved bones.
TEST_P(FingerJointAngles, FollowTheHandsWorldLandmarks) {
  ORVANE_REQUIRE_TESTDATA();
  SolverOptions options;
  options.smoothing.enabled = false;
  HumanoidSolver solver(options);
  const auto& offsets = reference_offsets();
  std::array<std::vector<double>, 3> errors;  // by joint: base, middle, end
  for (const MotionFrame& frame : reference_frames(GetParam())) {
    const HumanoidPose& pose = solver.solve(frame);
    const auto world = world_rotations(pose);
    // The camera's view: "/MP/LH" is the person's right hand, the avatar's right (side 1).
    for (const auto& [hand, side] : {std::pair{&frame.left_hand, std::size_t{1}},
                                     std::pair{&frame.right_hand, std::size_t{0}}}) {
      const H hand_bone = kArms[side].hand;
      if (!hand->present || pose.sources[index_of(hand_bone)] != BoneSource::tracked) continue;
      for (const Finger& finger : kFingers[side]) {
        if (pose.sources[index_of(finger.bones[0])] != BoneSource::tracked) continue;
        const auto direction = [&](H bone) {
          return rotate(world[index_of(bone)], rest_tail(bone));
        };
        for (std::size_t k = 0; k < 3; ++k) {
          const std::size_t at = finger.first_landmark + k;
          const Vec3 seen_before = point(*hand, at) - point(*hand, k == 0 ? hand::kWrist : at - 1);
          const Vec3 seen_after = point(*hand, at + 1) - point(*hand, at);
          const Vec3 solved_before =
              k == 0 ? rotate(world[index_of(hand_bone)], offsets[index_of(finger.bones[0])])
                     : direction(finger.bones[k - 1]);
          const Vec3 solved_after = direction(finger.bones[k]);
          errors[k].push_back(std::abs(angle_deg(seen_before, seen_after) -
                                       angle_deg(solved_before, solved_after)));
        }
      }
    }
  }
  for (std::size_t k = 0; k < 3; ++k) {
    ASSERT_GT(errors[k].size(), 100U);
    const double error_deg = median(errors[k]);
    RecordProperty("median_error_deg_joint_" + std::to_string(k), std::to_string(error_deg));
    EXPECT_LT(error_deg, 10.0) << "joint " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Clips, FingerJointAngles,
                         ::testing::Values("hand_reaching", "webcam_hand_gestures",
                                           "webcam_sign_language_c"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace orvane::avatar::test
