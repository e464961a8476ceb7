// Bones that stop being seen hold, ease to the relaxed pose, and blend back in when seen again.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "orvane/avatar/skeleton.h"
#include "orvane/avatar/solver.h"
#include "relaxed_pose.h"
#include "rotation_math.h"
#include "synthetic_frames.h"

namespace orvane::avatar::test {
namespace {

using namespace detail;
using H = HumanoidBone;

constexpr double kDeg = kPi / 180.0;
constexpr double kFrameSeconds = 1.0 / 30.0;
constexpr double kPosedDeg = 60.0;
// Upper limit on one bone's turn between neighbouring frames; at 30 frames a second it still
// allows 600 degrees a second.
constexpr double kMaxStepDeg = 20.0;

// One bone, the rotation it is seen in, and the way its source disappears. The hide member is a
// plain function pointer, so the lambdas given to it cannot capture anything.
struct HoldCase {
  std::string name;
  H bone;
  Quat posed;
  std::optional<H> posed_alike;  // a bone that takes the same rotation (the neck for the head)
  void (*hide)(MotionFrame&);
};

std::vector<HoldCase> hold_cases() {
  // The head case gives 30 degrees each to neck and head, so the face itself is seen turned by 60.
  return {
      {"arm_when_the_pose_is_lost", H::leftUpperArm, axis_angle({0, 0, 1}, -kPosedDeg * kDeg),
       std::nullopt, [](MotionFrame& f) { f.pose.present = false; }},
      {"finger_when_its_hand_is_lost", H::leftIndexIntermediate,
       axis_angle({0, 0, -1}, kPosedDeg * kDeg), std::nullopt,
       [](MotionFrame& f) { f.left_hand.present = false; }},
      {"head_when_the_face_is_lost", H::head, axis_angle({0, 1, 0}, kPosedDeg * kDeg / 2), H::neck,
       [](MotionFrame& f) { f.face.present = false; }},
  };
}

class SolverHold : public ::testing::TestWithParam<HoldCase> {};

// Runs one solver through three stretches of time: seen, hidden, seen again. The posed rotation
// never changes, so every turn of the bone comes from losing or regaining its source.
TEST_P(SolverHold, HoldsThenEasesToRestThenBlendsBackWithoutJumps) {
  const HoldCase& c = GetParam();
  SolverOptions options;
  // Smoothing would add its own lag and blur the 0.1 degree checks at the ends of each stretch.
  options.smoothing.enabled = false;
  HumanoidSolver solver(options);
  const Skeleton skeleton = reference_skeleton();
  HumanoidPose posed;
  posed.rotations[index_of(c.bone)] = c.posed;
  if (c.posed_alike) posed.rotations[index_of(*c.posed_alike)] = c.posed;
  // Hiding happens after the full frame is built, so a hidden frame differs from a seen one only
  // in its presence flag.
  const auto frame_at = [&](double t, bool hidden) {
    MotionFrame frame = synthetic_frame(skeleton, posed, kEverything, t);
    if (hidden) c.hide(frame);
    return frame;
  };
  const std::size_t i = index_of(c.bone);
  const Quat relaxed = relaxed_rotation(c.bone);
  double t = 0.0;
  for (; t < 0.3; t += kFrameSeconds) solver.solve(frame_at(t, false));
  // The loop leaves t one step past the last solved frame, so stepping back gives the moment from
  // which hold and ease are counted.
  const double last_seen = t - kFrameSeconds;
  Quat previous = solver.solve(frame_at(last_seen, false)).rotations[i];

  const double hold = options.hold_seconds;
  const double rest_at = hold + options.ease_to_rest_seconds;
  // The extra 0.2 s leaves about six frames in which the bone must already sit at rest.
  for (; t < last_seen + rest_at + 0.2; t += kFrameSeconds) {
    const HumanoidPose& pose = solver.solve(frame_at(t, true));
    const Quat q = pose.rotations[i];
    const double unseen = t - last_seen;
    // Checked before the branches, so the changeovers from hold to ease and from ease to rest are
    // covered too.
    EXPECT_LT(angle_between(previous, q) / kDeg, kMaxStepDeg) << "t " << t;
    if (unseen <= hold) {
      EXPECT_LT(angle_between(q, c.posed) / kDeg, 0.1) << "t " << t;
      EXPECT_EQ(pose.sources[i], BoneSource::held);
    } else if (unseen >= rest_at) {
      EXPECT_LT(angle_between(q, relaxed) / kDeg, 0.1) << "t " << t;
      EXPECT_EQ(pose.sources[i], BoneSource::rest);
    } else {
      // No easing curve is assumed: the bone may only come nearer to the relaxed rotation or stand
      // still, with 1e-9 for rounding.
      EXPECT_LE(angle_between(q, relaxed), angle_between(previous, relaxed) + 1e-9) << "t " << t;
    }
    previous = q;
  }
  // Seen again: it turns back onto the seen rotation over a few frames, never in one.
  const double back = t;
  for (; t < back + 0.4; t += kFrameSeconds) {
    const HumanoidPose& pose = solver.solve(frame_at(t, false));
    EXPECT_LT(angle_between(previous, pose.rotations[i]) / kDeg, kMaxStepDeg) << "t " << t;
    // The source reads tracked from the first seen frame, even while the rotation is still
    // blending back.
    EXPECT_EQ(pose.sources[i], BoneSource::tracked);
    previous = pose.rotations[i];
  }
  EXPECT_LT(angle_between(previous, c.posed) / kDeg, 0.1);
}

INSTANTIATE_TEST_SUITE_P(Bones, SolverHold, ::testing::ValuesIn(hold_cases()),
                         [](const auto& info) { return info.param.name; });

// The person keeps walking after the legs leave the frame, so a solver that still followed the
// hips would be caught moving.
TEST(SolverHold, HipsStayPutWhileTheHipsAreNotSeen) {
  SolverOptions options;
  options.smoothing.enabled = false;
  HumanoidSolver solver(options);
  const Skeleton skeleton = reference_skeleton();
  HumanoidPose body;
  constexpr double kWalkMetresPerSecond = 0.3;
  Vec3 last_seen{};
  double t = 0.0;
  for (; t < 0.5; t += kFrameSeconds) {
    body.hips_position = {kWalkMetresPerSecond * t, 0.0, 0.0};
    last_seen = solver.solve(synthetic_frame(skeleton, body, kEverything, t)).hips_position;
  }
  // Shows that the hips really followed the walk, to roughly 0.15 m; otherwise the standstill
  // below would prove nothing.
  EXPECT_NEAR(last_seen.x, body.hips_position.x, 1e-4);
  const Part upper_body = Part::left_hand | Part::right_hand | Part::face;
  // Time runs on from the first loop, and by 1.5 s the body is about 0.3 m further along than
  // where it was last seen.
  for (; t < 1.5; t += kFrameSeconds) {
    body.hips_position = {kWalkMetresPerSecond * t, 0.0, 0.0};
    const HumanoidPose& pose = solver.solve(synthetic_frame(skeleton, body, upper_body, t));
    EXPECT_LT(length(pose.hips_position - last_seen), 1e-6) << "t " << t;
  }
}

}  // namespace
}  // namespace orvane::avatar::test
