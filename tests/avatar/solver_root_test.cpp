// The hips on the floor and across it: feet on the floor, planted feet still, depth from the
// person's apparent size, no drift in an upper-body framing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "orvane/avatar/skeleton.h"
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

constexpr double kFrameSeconds = 1.0 / 30.0;

// Toe of each foot by forward kinematics (the foot's tail), the heel below the ankle, and the
// ankles.
struct Feet {
  std::array<Vec3, 2> ankles, toes, heels;
};
Feet feet(const Skeleton& skeleton, const HumanoidPose& pose) {
  const auto joints = forward_kinematics(skeleton, pose);
  const auto world = world_rotations(pose);
  Feet f;
  for (std::size_t side = 0; side < 2; ++side) {
    const H foot = kLegs[side].foot;
    f.ankles[side] = joints[index_of(foot)];
    const Vec3 toe = rest_tail(foot);
    f.toes[side] = f.ankles[side] + rotate(world[index_of(foot)], toe);
    f.heels[side] = f.ankles[side] + rotate(world[index_of(foot)], Vec3{0.0, toe.y, -0.25 * toe.z});
  }
  return f;
}

// The floor: where the toes stand in the rest pose.
double floor_height(const Skeleton& skeleton) {
  const Feet rest = feet(skeleton, HumanoidPose{});
  return std::min(rest.toes[0].y, rest.toes[1].y);
}

TEST(RootOnFootage, SquatsStayOnTheFloorWithPlantedFeet) {
  ORVANE_REQUIRE_TESTDATA();
  const auto frames = reference_frames("fullbody_squats");
  const Skeleton skeleton = measure_skeleton(frames);
  HumanoidSolver solver;
  solver.set_skeleton(skeleton);
  const double floor = floor_height(skeleton);
  double lowest_ankle_below = -1.0;
  double highest_hips = -1.0;
  std::vector<double> planted_steps;
  std::optional<Feet> previous;
  std::size_t index = 0;
  for (const MotionFrame& frame : frames) {
    const HumanoidPose& pose = solver.solve(frame);
    const Feet now = feet(skeleton, pose);
    highest_hips = std::max(highest_hips, pose.hips_position.y);
    for (std::size_t side = 0; side < 2; ++side) {
      lowest_ankle_below = std::max(lowest_ankle_below, floor - now.ankles[side].y);
      // A toe on the floor in this frame and the one before is planted; the foot's middle
      // (between heel and toe) must stay put.
      // The solver knows a foot is still once it has seen it in two frames: from the third on.
      if (index >= 2 && now.toes[side].y - floor < 0.01 && previous->toes[side].y - floor < 0.01) {
        const Vec3 step = midpoint(now.toes[side], now.heels[side]) -
                          midpoint(previous->toes[side], previous->heels[side]);
        planted_steps.push_back(std::hypot(step.x, step.z));
      }
    }
    previous = now;
    ++index;
  }
  RecordProperty("lowest_ankle_below_floor_cm", std::to_string(lowest_ankle_below * 100.0));
  EXPECT_LT(lowest_ankle_below, 0.02);
  EXPECT_LT(highest_hips, 0.05);  // no floating
  ASSERT_GT(planted_steps.size(), 20U);
  const double worst = *std::max_element(planted_steps.begin(), planted_steps.end());
  RecordProperty("planted_toe_worst_step_cm", std::to_string(worst * 100.0));
  EXPECT_LT(worst, 0.01);
}

// The picture of a frame as a camera at `distance_scale` times the distance would show it
// (smaller about the picture's centre), as a pinhole camera gives for a person far from it.
MotionFrame at_distance(MotionFrame frame, double distance_scale) {
  const auto scale = [&](Point3& p, float centre_y) {
    p.x = static_cast<float>(0.5 + (p.x - 0.5) / distance_scale);
    p.y = static_cast<float>(centre_y + (p.y - centre_y) / distance_scale);
  };
  for (Point3& p : frame.pose.image) scale(p, 0.5F);
  for (HandLandmarks* hand : {&frame.left_hand, &frame.right_hand})
    for (Point3& p : hand->image) scale(p, 0.5F);
  return frame;
}

// A person walks straight towards the camera from 4 m to 2.5 m: the avatar comes forward by
// about that much, and neither rises nor sinks.
TEST(RootFromPicture, WalkingTowardsTheCameraMovesForwardNotUp) {
  SolverOptions options;
  options.smoothing.enabled = false;
  HumanoidSolver solver(options);
  const Skeleton skeleton = reference_skeleton();
  // synthetic_frame draws 0.25 frame widths per metre at the picture's centre: at the default
  // 60 degree field of view that is a camera 3.46 m away.
  const double drawn_at = 0.5 / std::tan(kPi / 6.0) / 0.25;
  Vec3 first{}, last{};
  for (int i = 0; i <= 30; ++i) {
    const double distance = 4.0 - 1.5 * i / 30.0;
    const MotionFrame frame =
        at_distance(synthetic_frame(skeleton, HumanoidPose{}, kEverything, i * kFrameSeconds),
                    distance / drawn_at);
    const HumanoidPose& pose = solver.solve(frame);
    if (i == 0) first = pose.hips_position;
    last = pose.hips_position;
    EXPECT_NEAR(pose.hips_position.y, 0.0, 0.01) << "frame " << i;
  }
  EXPECT_NEAR(last.z - first.z, 1.5, 0.15);
  EXPECT_NEAR(last.x - first.x, 0.0, 0.02);
}

// Shoulders up, bobbing up and down and sideways in the picture: the hips stay at standing
// height and in place.
TEST(RootFromPicture, UpperBodyFramingDoesNotDrift) {
  HumanoidSolver solver;
  const Skeleton skeleton = reference_skeleton();
  const Part upper_body = Part::left_hand | Part::right_hand | Part::face;
  for (int i = 0; i < 90; ++i) {
    HumanoidPose body;
    body.hips_position = {0.1 * std::sin(i * 0.2), 0.1 * std::sin(i * 0.3), 0.0};
    const HumanoidPose& pose =
        solver.solve(synthetic_frame(skeleton, body, upper_body, i * kFrameSeconds));
    EXPECT_LT(length(pose.hips_position), 0.01) << "frame " << i;
  }
}

// A broken frame (an absurd height over width, as a damaged stream may carry) is not kept: the
// clean frames after it stand where they would have.
TEST(RootFromPicture, AnAbsurdFrameDoesNotStay) {
  SolverOptions options;
  options.smoothing.enabled = false;
  HumanoidSolver solver(options);
  const Skeleton skeleton = reference_skeleton();
  MotionFrame frame = synthetic_frame(skeleton, HumanoidPose{}, kEverything, 0.0);
  solver.solve(frame);
  frame.time_seconds = kFrameSeconds;
  frame.y_scale = 1e30;
  solver.solve(frame);
  frame = synthetic_frame(skeleton, HumanoidPose{}, kEverything, 2 * kFrameSeconds);
  const HumanoidPose& pose = solver.solve(frame);
  EXPECT_LT(length(pose.hips_position), 0.01);
}

}  // namespace
}  // namespace orvane::avatar::test
