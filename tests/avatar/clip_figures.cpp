/*
 * Measures how a solved clip moves against an unsmoothed solve of the same frames, and makes the
 * solves to compare. clip_figures refuses spans of unequal length, then takes mean acceleration,
 * lag and mean deviation over a fixed list of bones. The unsmoothed solve decides which samples
 * count in each, so differently smoothed versions of one clip are judged on the same samples.
 * solve_three_ways gives such versions: two come straight from solve_clip, the third is a copy of
 * the unfiltered one put through smooth_clip at the rate from clip_fps.
 */
#include "clip_figures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <string>

#include "orvane/avatar/skeleton.h"
#include "rotation_math.h"

namespace orvane::avatar::test {
namespace {

using namespace detail;
using H = HumanoidBone;

constexpr double kDeg = kPi / 180.0;
constexpr std::array kMainBones{
    H::hips,         H::spine,        H::chest,        H::neck,          H::head,
    H::leftUpperArm, H::leftLowerArm, H::leftHand,     H::rightUpperArm, H::rightLowerArm,
    H::rightHand,    H::leftUpperLeg, H::leftLowerLeg, H::rightUpperLeg, H::rightLowerLeg};
// Shifts tried for the lag, in frames either way.
constexpr int kMaxShift = 4;
// The motion whose lag is measured: what is slower than this.
constexpr double kLagCutoffHz = 2.0;

bool tracked(std::span<const HumanoidPose> poses, std::size_t f, std::size_t b) {
  return poses[f].sources[b] == BoneSource::tracked;
}

// A constant turning speed adds nothing to the sum. Each sample needs a frame on both sides, so a
// clip of fewer than three frames gives 0.
double mean_acceleration_deg(std::span<const HumanoidPose> poses,
                             std::span<const HumanoidPose> unsmoothed) {
  double sum = 0.0;
  std::size_t count = 0;
  for (const H bone : kMainBones) {
    const std::size_t b = index_of(bone);
    for (std::size_t f = 1; f + 1 < poses.size(); ++f) {
      if (!tracked(unsmoothed, f - 1, b) || !tracked(unsmoothed, f, b) ||
          !tracked(unsmoothed, f + 1, b))
        continue;
      // Where the frame's turn would carry the bone at a steady speed, against where it went.
      const Quat before = poses[f - 1].rotations[b];
      const Quat now = poses[f].rotations[b];
      // The turn from the last frame to this one is applied once more. About one axis, 10 then 14
      // degrees predict 18; a next frame at 19 counts as 1 degree.
      const Quat predicted = now * (conjugate(before) * now);
      sum += angle_between(predicted, poses[f + 1].rotations[b]) / kDeg;
      ++count;
    }
  }
  return count > 0 ? sum / static_cast<double>(count) : 0.0;
}

// Mean squared angle between the poses and the reference ones `shift` frames earlier.
double shifted_distance(std::span<const HumanoidPose> poses,
                        std::span<const HumanoidPose> reference,
                        std::span<const HumanoidPose> unsmoothed, int shift) {
  double sum = 0.0;
  std::size_t count = 0;
  const auto frames = static_cast<int>(poses.size());
  // The margin at both ends keeps f - shift inside the clip for shifts from -4 to 4, and gives
  // each shift the same range of f. With 90 frames f runs from 4 to 85; with 8 or fewer there is
  // none.
  for (int f = kMaxShift; f + kMaxShift < frames; ++f) {
    const auto at = static_cast<std::size_t>(f);
    const auto earlier = static_cast<std::size_t>(f - shift);
    for (const H bone : kMainBones) {
      const std::size_t b = index_of(bone);
      if (!tracked(unsmoothed, at, b) || !tracked(unsmoothed, earlier, b)) continue;
      const double angle =
          angle_between(poses[at].rotations[b], reference[earlier].rotations[b]) / kDeg;
      sum += angle * angle;
      ++count;
    }
  }
  return count > 0 ? sum / static_cast<double>(count) : 0.0;
}

// The shift that brings the poses closest to the unsmoothed ones, refined between frames by a
// parabola through the best whole shift and its neighbours. Both first go through the same
// zero-phase low-pass, which shifts neither: otherwise the unsmoothed jitter, which a causal
// filter passes in part at once, would pull the best shift towards zero.
double lag_frames(std::span<const HumanoidPose> poses, std::span<const HumanoidPose> unsmoothed,
                  double fps) {
  std::vector<HumanoidPose> motion(poses.begin(), poses.end());
  std::vector<HumanoidPose> reference(unsmoothed.begin(), unsmoothed.end());
  smooth_clip(motion, fps, {.cutoff_hz = kLagCutoffHz});
  smooth_clip(reference, fps, {.cutoff_hz = kLagCutoffHz});
  std::array<double, 2 * kMaxShift + 1> distance{};
  for (int shift = -kMaxShift; shift <= kMaxShift; ++shift)
    distance[static_cast<std::size_t>(shift + kMaxShift)] =
        shifted_distance(motion, reference, unsmoothed, shift);
  // The two outermost shifts are left out of the search so that the best one has a neighbour on
  // each side for the parabola.
  const auto best = static_cast<std::size_t>(
      std::min_element(distance.begin() + 1, distance.end() - 1) - distance.begin());
  const double left = distance[best - 1];
  const double middle = distance[best];
  const double right = distance[best + 1];
  const double curvature = left - 2.0 * middle + right;
  // The lowest point of the parabola, measured from the best shift. Distances 4, 1, 2 give a
  // curvature of 4 and an offset of 0.25, so with best at 5 the lag is 5 - 4 + 0.25 = 1.25 frames.
  // Without curvature there is no lowest point, and the whole shift stands.
  const double offset = curvature > 0.0 ? 0.5 * (left - right) / curvature : 0.0;
  return static_cast<double>(best) - kMaxShift + offset;
}

double mean_deviation_deg(std::span<const HumanoidPose> poses,
                          std::span<const HumanoidPose> unsmoothed) {
  double sum = 0.0;
  std::size_t count = 0;
  for (std::size_t f = 0; f < poses.size(); ++f) {
    for (const H bone : kMainBones) {
      const std::size_t b = index_of(bone);
      if (!tracked(unsmoothed, f, b)) continue;
      sum += angle_between(poses[f].rotations[b], unsmoothed[f].rotations[b]) / kDeg;
      ++count;
    }
  }
  return count > 0 ? sum / static_cast<double>(count) : 0.0;
}

}  // namespace

ClipFigures clip_figures(std::span<const HumanoidPose> poses,
                         std::span<const HumanoidPose> unsmoothed, double fps) {
  // The three measures index both spans with the same frame number, so a shorter one would be read
  // past its end.
  if (poses.size() != unsmoothed.size())
    throw std::invalid_argument("clip_figures: " + std::to_string(poses.size()) +
                                " poses against " + std::to_string(unsmoothed.size()) +
                                " unsmoothed ones");
  return {mean_acceleration_deg(poses, unsmoothed), lag_frames(poses, unsmoothed, fps),
          mean_deviation_deg(poses, unsmoothed)};
}

std::vector<HumanoidPose> solve_clip(std::span<const MotionFrame> frames,
                                     const SolverOptions& options) {
  HumanoidSolver solver(options);
  solver.set_skeleton(measure_skeleton(frames));
  std::vector<HumanoidPose> poses;
  poses.reserve(frames.size());
  for (const MotionFrame& frame : frames) poses.push_back(solver.solve(frame));
  return poses;
}

double clip_fps(std::span<const MotionFrame> frames) {
  // Written as a negated comparison so that a NaN time is refused too.
  if (frames.size() < 2 || !(frames.back().time_seconds > frames.front().time_seconds))
    throw std::invalid_argument("clip_fps: the frames span no time");
  // Counts intervals, not frames: 31 frames spanning one second are 30 fps.
  return static_cast<double>(frames.size() - 1) /
         (frames.back().time_seconds - frames.front().time_seconds);
}

ClipSolves solve_three_ways(std::span<const MotionFrame> frames,
                            const ClipSmoothingOptions& options) {
  SolverOptions off;
  off.smoothing.enabled = false;
  ClipSolves solves{solve_clip(frames, off), solve_clip(frames, SolverOptions{}), {}};
  // smooth_clip works in place, so it gets a copy and the unsmoothed solve stays as the reference.
  solves.clip = solves.off;
  smooth_clip(solves.clip, clip_fps(frames), options);
  return solves;
}

}  // namespace orvane::avatar::test
