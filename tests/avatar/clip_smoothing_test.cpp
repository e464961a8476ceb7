// Smoothing a whole clip: steadier than the live filter on real footage without lagging, a
// still pose stays still, the short path is kept, and the clip's ends neither lag nor sink.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <stdexcept>
#include <vector>

#include "clip_figures.h"
#include "orvane/avatar/clip_smoothing.h"
#include "reference_frames.h"
#include "rotation_math.h"
#include "test_paths.h"

namespace orvane::avatar::test {
namespace {

using namespace detail;
using H = HumanoidBone;

constexpr double kDeg = kPi / 180.0;
constexpr double kFps = 30.0;
constexpr std::size_t kFrames = 90;

// A pose with every bone turned somewhere and the hips moved, the same in every frame.
HumanoidPose turned_pose() {
  HumanoidPose pose;
  for (std::size_t b = 0; b < kHumanoidBoneCount; ++b)
    pose.rotations[b] = axis_angle({1.0, 0.5 * static_cast<double>(b % 3), -0.3}, 0.02 * b + 0.1);
  pose.hips_position = {0.1, -0.05, 0.3};
  return pose;
}

// The left upper arm turning at a steady speed and the hips walking, from frame 0.
std::vector<HumanoidPose> steady_motion(double turn_deg_per_frame, double walk_m_per_frame) {
  std::vector<HumanoidPose> poses(kFrames);
  for (std::size_t f = 0; f < kFrames; ++f) {
    const double t = static_cast<double>(f);
    poses[f].rotations[index_of(H::leftUpperArm)] =
        axis_angle({0.2, 0.3, -1.0}, turn_deg_per_frame * kDeg * t);
    poses[f].hips_position = {walk_m_per_frame * t, 0.0, -0.5 * walk_m_per_frame * t};
  }
  return poses;
}

double total_turn_deg(const std::vector<HumanoidPose>& poses, std::size_t bone) {
  double sum = 0.0;
  for (std::size_t f = 1; f < poses.size(); ++f)
    sum += angle_between(poses[f - 1].rotations[bone], poses[f].rotations[bone]) / kDeg;
  return sum;
}

// Sign language at 30 fps: less acceleration than the live filter gives, and not behind the
// unsmoothed solve by half a frame.
TEST(ClipSmoothing, IsSteadierThanTheLiveFilterOnASharedClipWithoutLag) {
  ORVANE_REQUIRE_TESTDATA();
  const auto frames = reference_frames("webcam_sign_language_c");
  const ClipSolves solves = solve_three_ways(frames);
  const double fps = clip_fps(frames);
  const ClipFigures off = clip_figures(solves.off, solves.off, fps);
  const ClipFigures live = clip_figures(solves.live, solves.off, fps);
  const ClipFigures clip = clip_figures(solves.clip, solves.off, fps);
  RecordProperty("acceleration_off", std::to_string(off.acceleration_deg));
  RecordProperty("acceleration_live", std::to_string(live.acceleration_deg));
  RecordProperty("acceleration_clip", std::to_string(clip.acceleration_deg));
  RecordProperty("lag_live", std::to_string(live.lag_frames));
  RecordProperty("lag_clip", std::to_string(clip.lag_frames));
  EXPECT_LT(clip.acceleration_deg, live.acceleration_deg);
  EXPECT_LT(std::abs(clip.lag_frames), 0.5);
  // The measure sees a lag where there is one.
  EXPECT_GT(live.lag_frames, 0.25);
}

TEST(ClipSmoothing, AStillPoseStaysExactlyAsItIs) {
  std::vector<HumanoidPose> poses(kFrames, turned_pose());
  smooth_clip(poses, kFps);
  const HumanoidPose still = turned_pose();
  for (std::size_t f = 0; f < kFrames; ++f) {
    for (std::size_t b = 0; b < kHumanoidBoneCount; ++b) {
      const Quat q = poses[f].rotations[b];
      const Quat r = still.rotations[b];
      ASSERT_TRUE(q.x == r.x && q.y == r.y && q.z == r.z && q.w == r.w)
          << "frame " << f << " " << vrm_bone_name(static_cast<H>(b));
    }
    const Vec3 p = poses[f].hips_position;
    ASSERT_TRUE(p.x == still.hips_position.x && p.y == still.hips_position.y &&
                p.z == still.hips_position.z)
        << "frame " << f;
  }
}

// A still person seen with the landmarkers' jitter: the export moves less than the input did,
// and stays nearer the still pose.
TEST(ClipSmoothing, JitterAroundAStillPoseIsDamped) {
  std::mt19937 random(7);
  std::normal_distribution<double> jitter(0.0, 1.0);
  const HumanoidPose still = turned_pose();
  std::vector<HumanoidPose> poses(kFrames, still);
  for (HumanoidPose& pose : poses) {
    for (Quat& q : pose.rotations)
      q = q * axis_angle({jitter(random), jitter(random), jitter(random)}, 2.0 * kDeg);
    pose.hips_position =
        pose.hips_position + Vec3{jitter(random), jitter(random), jitter(random)} * 0.005;
  }
  std::vector<HumanoidPose> smoothed = poses;
  smooth_clip(smoothed, kFps);
  for (std::size_t b = 0; b < kHumanoidBoneCount; ++b) {
    const char* name = vrm_bone_name(static_cast<H>(b)).data();
    EXPECT_LT(total_turn_deg(smoothed, b), 0.5 * total_turn_deg(poses, b)) << name;
    double input_error = 0.0;
    double output_error = 0.0;
    for (std::size_t f = 0; f < kFrames; ++f) {
      input_error += angle_between(poses[f].rotations[b], still.rotations[b]);
      output_error += angle_between(smoothed[f].rotations[b], still.rotations[b]);
    }
    EXPECT_LT(output_error, 0.75 * input_error) << name;
  }
  double input_walk = 0.0;
  double output_walk = 0.0;
  for (std::size_t f = 1; f < kFrames; ++f) {
    input_walk += length(poses[f].hips_position - poses[f - 1].hips_position);
    output_walk += length(smoothed[f].hips_position - smoothed[f - 1].hips_position);
  }
  EXPECT_LT(output_walk, 0.5 * input_walk);
}

// q and -q are the same turn: written either way round in alternate frames, the steady turn
// comes out as it went in, with no swing the long way.
TEST(ClipSmoothing, FollowsTheShortPathWhateverTheSign) {
  const std::size_t arm = index_of(H::leftUpperArm);
  const std::vector<HumanoidPose> steady = steady_motion(3.0, 0.0);
  std::vector<HumanoidPose> poses = steady;
  for (std::size_t f = 1; f < kFrames; f += 2)
    poses[f].rotations[arm] = negated(poses[f].rotations[arm]);
  smooth_clip(poses, kFps);
  for (std::size_t f = 0; f < kFrames; ++f) {
    EXPECT_NEAR(dot(poses[f].rotations[arm], poses[f].rotations[arm]), 1.0, 1e-12);
    EXPECT_LT(angle_between(poses[f].rotations[arm], steady[f].rotations[arm]) / kDeg, 1e-4)
        << "frame " << f;
  }
}

// A steady turn and walk right up to the first and last frames: every frame, the ends
// included, stays where it was; a fit that lagged or ran out of frames would fall short there.
TEST(ClipSmoothing, SteadyMotionIsKeptToTheEndsOfTheClip) {
  const std::size_t arm = index_of(H::leftUpperArm);
  const std::vector<HumanoidPose> steady = steady_motion(4.0, 0.02);
  std::vector<HumanoidPose> poses = steady;
  smooth_clip(poses, kFps);
  for (std::size_t f = 0; f < kFrames; ++f) {
    EXPECT_LT(angle_between(poses[f].rotations[arm], steady[f].rotations[arm]) / kDeg, 1e-4)
        << "frame " << f;
    EXPECT_LT(length(poses[f].hips_position - steady[f].hips_position), 1e-9) << "frame " << f;
  }
}

TEST(ClipSmoothing, RefusesARateOrCutoffThatIsNotAPositiveNumber) {
  std::vector<HumanoidPose> poses(3);
  EXPECT_THROW(smooth_clip(poses, 0.0), std::invalid_argument);
  EXPECT_THROW(smooth_clip(poses, std::nan("")), std::invalid_argument);
  EXPECT_THROW(smooth_clip(poses, kFps, {.cutoff_hz = -1.0}), std::invalid_argument);
}

}  // namespace
}  // namespace orvane::avatar::test
