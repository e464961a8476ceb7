#pragma once

#include "orvane/avatar/humanoid.h"
#include "orvane/avatar/skeleton.h"

#include <array>

namespace orvane::avatar {

namespace detail {
// State the solver keeps between frames; see the library README.
struct RotationFilterState {
  Quat value{};
  double speed = 0.0;
  bool primed = false;
};
struct PositionFilterState {
  Vec3 value{};
  double speed = 0.0;
  bool primed = false;
};
// Which pose landmarks count as seen, with hysteresis against flicker at the threshold.
using SeenLandmarks = std::array<bool, 33>;
struct BoneTrack {
  bool ever_seen = false;
  bool tracked_last_frame = false;
  Quat last_confident{};  // local rotation when last seen
  double last_seen_seconds = 0.0;
  bool blending = false;  // easing from the shown rotation onto a reappearing one
  Quat blend_from{};
  double blend_start_seconds = 0.0;
  RotationFilterState filter{};
};
// A foot planted on the floor: where it is kept (floor x, z) and where the picture put it then,
// and where the picture put it the frame before.
struct FootLock {
  bool locked = false;
  Vec3 at{};
  Vec3 seen_at{};
  bool has_previous = false;
  Vec3 previous{};
};
// The hips' place across the floor and what it is measured from.
struct RootState {
  PositionFilterState camera_filter{};
  bool has_camera = false;
  Vec3 previous_camera{};  // the hips in camera space, smoothed, the frame before
  Vec3 ground{};           // x and z: the hips' place across the floor by the picture
  Vec3 shift{};            // what planted feet moved the hips by, kept once they lift
  std::array<FootLock, 2> feet{};
};
}  // namespace detail

// One-euro filter settings (Casiez et al.): cutoff frequency in Hz at rest, and how fast it
// opens with speed.
struct SmoothingOptions {
  bool enabled = true;
  double min_cutoff_hz = 5.0;
  double beta = 0.5;
  double derivative_cutoff_hz = 1.0;
};

struct SolverOptions {
  SmoothingOptions smoothing{};
  // A pose landmark counts as seen at this visibility or above (the landmarkers' threshold).
  float visibility_threshold = 0.5F;
  // A bone not seen keeps its last confident rotation this long, then eases to rest over
  // `ease_to_rest_seconds`.
  double hold_seconds = 0.5;
  double ease_to_rest_seconds = 0.5;
  // The camera's horizontal field of view, for the person's distance from their apparent size
  // (a laptop's or a desk webcam's is about 60 to 78 degrees).
  double camera_horizontal_fov_deg = 60.0;
};

// Turns frames of landmarks into humanoid poses. Keeps the state of smoothing and holding
// between calls, so one solver serves one stream. No threads; no allocation per frame.
class HumanoidSolver {
 public:
  explicit HumanoidSolver(SolverOptions options = {});

  // The person's right side drives the avatar's right bones whichever `frame.view` says.
  const HumanoidPose& solve(const MotionFrame& frame);
  void set_options(const SolverOptions& options);
  // The bones the floor contact is measured on (the reference skeleton unless set): the
  // skeleton the pose will be shown on, so that its feet stand on the floor.
  void set_skeleton(const Skeleton& skeleton);
  const SolverOptions& options() const { return options_; }
  // Forgets smoothing and held rotations: the next frame starts afresh.
  void reset();

 private:
  void finish_bone(HumanoidBone bone, const Quat* observed_local, double time_seconds,
                   double dt_seconds);

  SolverOptions options_;
  HumanoidPose pose_{};
  std::array<Quat, kHumanoidBoneCount> world_{};  // shown world rotations this frame
  std::array<detail::BoneTrack, kHumanoidBoneCount> tracks_{};
  bool has_previous_frame_ = false;
  double previous_time_seconds_ = 0.0;
  Skeleton skeleton_;
  double floor_height_ = 0.0;  // the skeleton's rest feet, relative to its hips
  detail::RootState root_{};
  detail::SeenLandmarks seen_landmarks_{};
  MotionFrame flipped_{};  // a camera-view frame in the mirrored view
};

}  // namespace orvane::avatar
