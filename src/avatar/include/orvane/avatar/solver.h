#pragma once

#include "orvane/avatar/humanoid.h"

namespace orvane::avatar {

// One-euro filter settings (Casiez et al.): cutoff frequency in Hz at rest, and how fast it
// opens with speed.
struct SmoothingOptions {
  bool enabled = true;
  double min_cutoff_hz = 1.5;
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
};

// Turns frames of landmarks into humanoid poses. Keeps the state of smoothing and holding
// between calls, so one solver serves one stream. No threads; no allocation per frame.
class HumanoidSolver {
 public:
  explicit HumanoidSolver(SolverOptions options = {});

  const HumanoidPose& solve(const MotionFrame& frame);
  void set_options(const SolverOptions& options);
  const SolverOptions& options() const { return options_; }
  // Forgets smoothing and held rotations: the next frame starts afresh.
  void reset();

 private:
  SolverOptions options_;
  // State added by the implementation.
};

}  // namespace orvane::avatar
