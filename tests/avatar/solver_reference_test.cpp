// The solver on MediaPipe's outputs for real footage.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>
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
// The solver turns no bone further than 60 degrees from one frame to the next.
constexpr double kMaxStepRad = kPi / 3.0 + 1e-9;

// The person's own sides, read from a clip as the camera saw it: MediaPipe's LEFT_* landmarks
// are the person's left and drive the avatar's left bones; image right is the avatar's left
// (+X), as the person faces the camera and the avatar faces the viewer.
struct Joint {
  H bone;
  std::size_t landmark;
};
constexpr std::array<Joint, 12> kAnatomicalJoints{{
    {H::leftUpperArm, pose::kLeftShoulder},
    {H::leftLowerArm, pose::kLeftElbow},
    {H::leftHand, pose::kLeftWrist},
    {H::leftUpperLeg, pose::kLeftHip},
    {H::leftLowerLeg, pose::kLeftKnee},
    {H::leftFoot, pose::kLeftAnkle},
    {H::rightUpperArm, pose::kRightShoulder},
    {H::rightLowerArm, pose::kRightElbow},
    {H::rightHand, pose::kRightWrist},
    {H::rightUpperLeg, pose::kRightHip},
    {H::rightLowerLeg, pose::kRightKnee},
    {H::rightFoot, pose::kRightAnkle},
}};
Vec3 anatomical(const MotionFrame& frame, std::size_t landmark) {
  const Point3& p = frame.pose.world[landmark];
  return {p.x, -p.y, -p.z};
}
// Limbs as pairs of rows of the table above: head joint, tail joint.
constexpr std::array<std::array<std::size_t, 2>, 8> kLimbs{
    {{0, 1}, {1, 2}, {3, 4}, {4, 5}, {6, 7}, {7, 8}, {9, 10}, {10, 11}}};

double median(std::vector<double> values) {
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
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
    const Vec3 seen_hips =
        midpoint(anatomical(frame, pose::kLeftHip), anatomical(frame, pose::kRightHip));
    for (const Joint& joint : kAnatomicalJoints) {
      if (!landmark_seen(frame.pose, joint.landmark, kDefaultVisibilityThreshold)) continue;
      const Vec3 fk = joints[index_of(joint.bone)] - fk_hips;
      const Vec3 seen = anatomical(frame, joint.landmark) - seen_hips;
      errors.push_back(length(fk - seen));
    }
  }
  ASSERT_FALSE(errors.empty());
  const double median_metres = median(errors);
  RecordProperty("median_joint_error_mm", std::to_string(median_metres * 1000.0));
  EXPECT_LT(median_metres, kMaxMedianJointErrorMetres);
}

// Median angle between each seen limb's direction in the forward kinematics of the solved poses
// and in the landmarks, read anatomically.
double median_limb_error_deg(const std::vector<MotionFrame>& frames,
                             const std::vector<HumanoidPose>& poses, const Skeleton& skeleton) {
  std::vector<double> errors;
  for (std::size_t f = 0; f < frames.size(); ++f) {
    const MotionFrame& frame = frames[f];
    if (!frame.pose.present) continue;
    const auto joints = forward_kinematics(skeleton, poses[f]);
    for (const auto& [head, tail] : kLimbs) {
      const Joint& a = kAnatomicalJoints[head];
      const Joint& b = kAnatomicalJoints[tail];
      if (!landmark_seen(frame.pose, a.landmark, kDefaultVisibilityThreshold) ||
          !landmark_seen(frame.pose, b.landmark, kDefaultVisibilityThreshold))
        continue;
      const Vec3 fk = joints[index_of(b.bone)] - joints[index_of(a.bone)];
      const Vec3 seen = anatomical(frame, b.landmark) - anatomical(frame, a.landmark);
      errors.push_back(std::acos(std::clamp(dot(normalized(fk), normalized(seen)), -1.0, 1.0)) *
                       180.0 / kPi);
    }
  }
  return errors.empty() ? 0.0 : median(errors);
}

// The same picture flipped left/right as the live webcam flips it, built here on its own: x
// becomes 1 - x (world: -x), the pose's sides and the two hands' messages trade places.
MotionFrame flipped_as_live(const MotionFrame& frame) {
  MotionFrame out = frame;
  out.view = PictureView::mirrored;
  const auto partner = [](std::size_t i) -> std::size_t {
    if (i == 0) return 0;
    if (i <= 6) return i <= 3 ? i + 3 : i - 3;  // eyes
    return i % 2 == 1 ? i + 1 : i - 1;          // ears, mouth, then the body in pairs
  };
  for (std::size_t i = 0; i < 33; ++i) {
    const std::size_t j = partner(i);
    out.pose.image[i] = {1.0F - frame.pose.image[j].x, frame.pose.image[j].y,
                         frame.pose.image[j].z};
    out.pose.world[i] = {-frame.pose.world[j].x, frame.pose.world[j].y, frame.pose.world[j].z};
    out.pose.visibility[i] = frame.pose.visibility[j];
  }
  std::swap(out.left_hand, out.right_hand);
  for (HandLandmarks* hand : {&out.left_hand, &out.right_hand}) {
    for (auto& p : hand->image) p.x = 1.0F - p.x;
    for (auto& p : hand->world) p.x = -p.x;
  }
  out.face.present = false;
  return out;
}

class SolverViews : public ::testing::TestWithParam<const char*> {};

// The person's right drives the avatar's right whether the picture was flipped or not.
TEST_P(SolverViews, PersonsSidesDriveTheAvatarsSidesInEitherView) {
  ORVANE_REQUIRE_TESTDATA();
  auto frames = reference_frames(GetParam());
  for (MotionFrame& frame : frames) frame.face.present = false;
  const Skeleton skeleton = measure_skeleton(frames);
  SolverOptions options;
  options.smoothing.enabled = false;
  HumanoidSolver camera_view(options);
  HumanoidSolver mirrored_view(options);
  std::vector<HumanoidPose> poses;
  double worst_rad = 0.0;
  for (const MotionFrame& frame : frames) {
    poses.push_back(camera_view.solve(frame));
    const HumanoidPose& flipped = mirrored_view.solve(flipped_as_live(frame));
    for (std::size_t i = 0; i < kHumanoidBoneCount; ++i)
      worst_rad =
          std::max(worst_rad, angle_between(poses.back().rotations[i], flipped.rotations[i]));
  }
  EXPECT_LT(worst_rad * 180.0 / kPi, 1.0);
  const double error_deg = median_limb_error_deg(frames, poses, skeleton);
  RecordProperty("median_limb_direction_error_deg", std::to_string(error_deg));
  EXPECT_LT(error_deg, 6.0);
}

INSTANTIATE_TEST_SUITE_P(Clips, SolverViews,
                         ::testing::Values("fullbody_squats", "webcam_sign_language_c",
                                           "webcam_hand_gestures"),
                         [](const auto& info) { return std::string(info.param); });

class SolverOnClip : public ::testing::TestWithParam<const char*> {};

TEST_P(SolverOnClip, StaysFiniteAndNeverJumps) {
  ORVANE_REQUIRE_TESTDATA();
  HumanoidSolver solver;
  const auto frames = reference_frames(GetParam());
  HumanoidPose previous = solver.solve(frames.front());
  double worst_rad = 0.0;
  for (std::size_t index = 1; index < frames.size(); ++index) {
    const HumanoidPose& pose = solver.solve(frames[index]);
    ASSERT_TRUE(is_finite(pose.hips_position)) << "frame " << index;
    for (std::size_t i = 0; i < kHumanoidBoneCount; ++i) {
      const Quat q = pose.rotations[i];
      ASSERT_TRUE(std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) &&
                  std::isfinite(q.w))
          << "frame " << index << " " << vrm_bone_name(static_cast<H>(i));
      EXPECT_NEAR(dot(q, q), 1.0, 1e-6);
      worst_rad = std::max(worst_rad, angle_between(previous.rotations[i], q));
      EXPECT_LE(angle_between(previous.rotations[i], q), kMaxStepRad)
          << "frame " << index << " " << vrm_bone_name(static_cast<H>(i));
    }
    previous = pose;
  }
  RecordProperty("largest_step_deg", std::to_string(worst_rad / kPi * 180.0));
}

INSTANTIATE_TEST_SUITE_P(Clips, SolverOnClip,
                         ::testing::Values("fullbody_squats", "face_expressions_webcam",
                                           "hand_reaching", "webcam_hand_gestures",
                                           "webcam_sign_language_c"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace orvane::avatar::test
