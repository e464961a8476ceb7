// Poses made by forward kinematics, turned into landmarks and solved back.
#include <gtest/gtest.h>

#include <cmath>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "canonical_face.h"
#include "orvane/avatar/skeleton.h"
#include "orvane/avatar/solver.h"
#include "rest_geometry.h"
#include "rotation_math.h"
#include "stream_geometry.h"
#include "synthetic_frames.h"

namespace orvane::avatar::test {
namespace {

using namespace detail;
using H = HumanoidBone;

constexpr double kDeg = kPi / 180.0;
// Applies to each bone's own rotation, so an error in a parent cannot be hidden by an opposite one
// in its child.
constexpr double kToleranceDeg = 2.0;

// A hinge joint turned by `angle_deg` in its flexion direction.
Quat flex(H bone, double angle_deg) {
  // The cross product is perpendicular to both the bone and its flexion direction, and a positive
  // angle about it turns the first towards the second. Swapping the two would bend the joint
  // backwards.
  return axis_angle(cross(normalized(rest_tail(bone)), rest_flexion_direction(bone)),
                    angle_deg * kDeg);
}
// A finger's base joint spread sideways, then flexed.
Quat spread_flex(H bone, double spread_deg, double flex_deg) {
  // Turning about the flexion direction itself moves the bone sideways without bending it. The
  // flexion stands on the right so that its hinge is carried along by the spread.
  return axis_angle(-rest_flexion_direction(bone), spread_deg * kDeg) * flex(bone, flex_deg);
}
Quat about(Vec3 axis, double angle_deg) { return axis_angle(axis, angle_deg * kDeg); }
constexpr Vec3 kX{1.0, 0.0, 0.0};
constexpr Vec3 kY{0.0, 1.0, 0.0};
constexpr Vec3 kZ{0.0, 0.0, 1.0};

// Replaces the bone's rotation and does not add to it, so the last call for a bone wins.
void set(HumanoidPose& pose, H bone, Quat q) { pose.rotations[index_of(bone)] = q; }

H finger_bone(std::size_t side, std::size_t finger, std::size_t bone) {
  return kFingers[side][finger].bones[bone];
}

// Sets all three bones of all the fingers on one side, so a pose that wants a different finger
// must set it afterwards. The bends add up to 225 degrees along a finger and 100 along the thumb.
void make_fist(HumanoidPose& pose, std::size_t side) {
  constexpr std::array<double, 3> kThumbFlexDeg{30, 40, 30};
  constexpr std::array<double, 3> kFingerFlexDeg{75, 90, 60};
  for (std::size_t finger = 0; finger < kFingerCount; ++finger) {
    const auto& flex_deg = finger == kThumb ? kThumbFlexDeg : kFingerFlexDeg;
    // The bone number also indexes the angle tables, which therefore list base, middle and end in
    // that order.
    for (std::size_t bone = kBaseBone; bone <= kEndBone; ++bone) {
      const H b = finger_bone(side, finger, bone);
      set(pose, b, flex(b, flex_deg[bone]));
    }
  }
}

// The make member receives a default pose and sets just the bones that differ; seen says which
// parts the synthetic frame shows.
struct Case {
  std::string name;
  Part seen;
  std::function<void(HumanoidPose&)> make;
};

// Every bone is compared, seen or not, so a case that hides a part leaves that part's bones at
// their default. Where one observation drives several bones, as the face does for neck and head,
// the case gives them equal shares, because the solver has to split the turn the same way.
std::vector<Case> cases() {
  return {
      {"t_pose", kEverything, [](HumanoidPose&) {}},
      {"a_pose_hips_turned", kEverything,
       [](HumanoidPose& p) {
         set(p, H::hips, about(kY, 20));
         set(p, H::leftUpperArm, about(kZ, -40));
         set(p, H::rightUpperArm, about(kZ, 40));
       }},
      {"arms_forward", kEverything,
       [](HumanoidPose& p) {
         set(p, H::leftUpperArm, about(kY, -90));
         set(p, H::rightUpperArm, about(kY, 90));
       }},
      {"elbows_at_90_with_forearm_twist", kEverything,
       [](HumanoidPose& p) {
         set(p, H::leftUpperArm, about(kZ, -30) * about(kX, 20));
         set(p, H::leftLowerArm, flex(H::leftLowerArm, 90) * about(kX, -40));
         set(p, H::rightUpperArm, about(kZ, 50));
         set(p, H::rightLowerArm, flex(H::rightLowerArm, 90) * about(kX, -30));
       }},
      {"wrists_bent", kEverything,
       [](HumanoidPose& p) {
         set(p, H::leftUpperArm, about(kZ, -40));
         set(p, H::leftHand, about(kZ, 35));
         set(p, H::rightHand, about({0.0, -0.6, 0.8}, 30));
       }},
      {"head_yaw_30", kEverything,
       [](HumanoidPose& p) {
         set(p, H::neck, about(kY, 15));
         set(p, H::head, about(kY, 15));
       }},
      {"head_pitch_30", kEverything,
       [](HumanoidPose& p) {
         set(p, H::neck, about(kX, 15));
         set(p, H::head, about(kX, 15));
       }},
      {"fists", kEverything,
       [](HumanoidPose& p) {
         make_fist(p, 0);
         make_fist(p, 1);
       }},
      {"open_hands", kEverything,
       [](HumanoidPose& p) {
         // The middle finger is not set and stays straight, while index and little finger spread
         // to opposite sides of it. Negative flexion bends the thumb and index slightly backwards,
         // past straight.
         for (std::size_t side = 0; side < 2; ++side) {
           const auto base = [&](std::size_t finger, double spread_deg, double flex_deg) {
             const H b = finger_bone(side, finger, kBaseBone);
             set(p, b, spread_flex(b, spread_deg, flex_deg));
           };
           base(kThumb, 20, -10);
           base(kIndexFinger, -10, -5);
           base(kRingFinger, 8, 10);
           base(kLittleFinger, 15, 20);
           const H little_middle = finger_bone(side, kLittleFinger, kMiddleBone);
           set(p, little_middle, flex(little_middle, 15));
         }
       }},
      {"thumb_up", kEverything,
       [](HumanoidPose& p) {
         set(p, H::leftUpperArm, about(kZ, -60));
         set(p, H::leftLowerArm, flex(H::leftLowerArm, 80));
         set(p, H::leftHand, about(kY, 20));
         // Must come before the thumb lines below, which overwrite the curled thumb that this call
         // sets.
         make_fist(p, 0);
         set(p, H::leftThumbMetacarpal, spread_flex(H::leftThumbMetacarpal, 25, -15));
         set(p, H::leftThumbProximal, Quat{});
         set(p, H::leftThumbDistal, Quat{});
       }},
      {"right_hand_missing", Part::left_hand | Part::face | Part::legs,
       [](HumanoidPose& p) {
         set(p, H::rightUpperArm, about(kZ, 45));
         set(p, H::rightLowerArm, flex(H::rightLowerArm, 70));
         // Only side 0 makes a fist: the right hand is hidden here, so a fist there could not be
         // solved back.
         make_fist(p, 0);
       }},
      {"legs_hidden_torso_turned", Part::left_hand | Part::right_hand | Part::face,
       [](HumanoidPose& p) {
         // Three bones at 8 degrees turn the upper body by 24. Putting the whole turn into one
         // bone would leave that bone 16 degrees off and fail.
         for (const H bone : {H::spine, H::chest, H::upperChest}) set(p, bone, about(kY, 8));
         set(p, H::leftUpperArm, about(kZ, -30));
       }},
      {"knees_bent", kEverything,
       [](HumanoidPose& p) {
         set(p, H::leftUpperLeg, about(kX, -60));
         set(p, H::leftLowerLeg, flex(H::leftLowerLeg, 90));
         set(p, H::rightUpperLeg, about(kX, -40) * about(kY, -20));
         set(p, H::rightLowerLeg, flex(H::rightLowerLeg, 60));
         set(p, H::rightFoot, about(kX, 20));
       }},
  };
}

class SolverRoundTrip : public ::testing::TestWithParam<Case> {};

// Makes a pose, draws its landmarks with synthetic_frame, solves that single frame and compares
// the result with the pose it came from. A fresh solver has no earlier frame to hold or blend
// from, so the answer depends on this frame alone.
TEST_P(SolverRoundTrip, SolvesEveryBoneBackWithinTwoDegrees) {
  const Case& c = GetParam();
  HumanoidPose expected;
  c.make(expected);
  const Skeleton skeleton = reference_skeleton();
  SolverOptions options;
  options.smoothing.enabled = false;
  HumanoidSolver solver(options);
  const HumanoidPose& solved = solver.solve(synthetic_frame(skeleton, expected, c.seen));
  for (std::size_t i = 0; i < kHumanoidBoneCount; ++i) {
    const double error_deg = angle_between(expected.rotations[i], solved.rotations[i]) / kDeg;
    // An expectation and not an assertion, so one run lists all the bones that are off.
    EXPECT_LT(error_deg, kToleranceDeg) << c.name << ": " << vrm_bone_name(static_cast<H>(i));
  }
  // The first frame stays where it is across the floor; only bent legs lower it onto the floor.
  EXPECT_LT(std::hypot(solved.hips_position.x, solved.hips_position.z), 1e-6);
  // One-sided on purpose: knees_bent may lower the hips by any amount, but no case may lift them.
  EXPECT_LE(solved.hips_position.y, 1e-6);
}

// Breaks one coordinate in each of four sources: an elbow, a hip, a face point and a knuckle. A
// single NaN has to discard what depends on it without spreading to other bones through their
// parents.
TEST(SolverInput, BrokenLandmarksCountAsNotSeen) {
  HumanoidPose expected;
  MotionFrame frame = synthetic_frame(reference_skeleton(), expected, kEverything);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  frame.pose.world[kArms[0].elbow_landmark].x = nan;  // the avatar's left elbow
  frame.pose.world[pose::kLeftHip].y = nan;
  frame.face.points[kCanonicalFaceBasis[0].index].z = nan;
  frame.left_hand.world[hand::kIndexMcp].x = nan;
  // Default options keep smoothing on, so the filters are exposed to the broken frame as well.
  HumanoidSolver solver;
  const HumanoidPose& solved = solver.solve(frame);
  EXPECT_TRUE(is_finite(solved.hips_position));
  for (std::size_t i = 0; i < kHumanoidBoneCount; ++i) {
    EXPECT_TRUE(is_finite(solved.rotations[i])) << vrm_bone_name(static_cast<H>(i));
  }
  // Expects rest and not held, because this is the solver's first frame and there is no earlier
  // rotation to hold.
  for (const H bone : {H::hips, H::leftUpperArm, H::head, H::leftHand}) {
    EXPECT_EQ(solved.sources[index_of(bone)], BoneSource::rest) << vrm_bone_name(bone);
  }
}

// Found by motion_stream_fuzzer: a thigh of no length aimed the upper leg along no direction
// and gave it a zero rotation, whichever way the shin bent.
TEST(SolverInput, ALegWithItsKneeOnItsHipCountsAsNotSeen) {
  // Both signs of depth, so the shin leans once to the front and once to the back, about 27
  // degrees from straight down (0.2 across for 0.4 down).
  for (const float ankle_z : {-0.2F, 0.2F}) {
    MotionFrame frame = synthetic_frame(reference_skeleton(), HumanoidPose{}, kEverything);
    const LegSide& leg = kLegs[0];
    const Point3 hip = frame.pose.world[leg.hip_landmark];
    // The thigh has no length now, while the ankle set below still gives the shin a proper
    // direction.
    frame.pose.world[leg.knee_landmark] = hip;
    frame.pose.world[leg.ankle_landmark] = {hip.x, hip.y + 0.4F, hip.z + ankle_z};
    SolverOptions options;
    options.smoothing.enabled = false;
    // A new solver for each sign, so the second pass is a first frame too and has nothing to hold.
    HumanoidSolver solver(options);
    const HumanoidPose& solved = solver.solve(frame);
    for (std::size_t i = 0; i < kHumanoidBoneCount; ++i) {
      // A zero quaternion is finite and would pass is_finite, so the length itself is checked.
      EXPECT_NEAR(std::sqrt(dot(solved.rotations[i], solved.rotations[i])), 1.0, 1e-9)
          << "ankle z " << ankle_z << ": " << vrm_bone_name(static_cast<H>(i));
    }
    EXPECT_EQ(solved.sources[index_of(leg.upper_leg)], BoneSource::rest) << "ankle z " << ankle_z;
  }
}

// The case name becomes part of the test name, so it must be unique and use just letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Poses, SolverRoundTrip, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace orvane::avatar::test
