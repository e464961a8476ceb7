#pragma once

// Figures of a solved clip's motion against the same clip solved without smoothing: how much
// the main bones' turning speed changes from frame to frame, how far behind they are, and how
// far from the unsmoothed solve; for choosing and checking the smoothing of clips.
#include <span>
#include <vector>

#include "orvane/avatar/clip_smoothing.h"
#include "orvane/avatar/humanoid.h"
#include "orvane/avatar/solver.h"

namespace orvane::avatar::test {

struct ClipFigures {
  double acceleration_deg = 0.0;  // mean angular acceleration, degrees per frame squared
  double lag_frames = 0.0;        // positive: behind the unsmoothed solve
  double deviation_deg = 0.0;     // mean angle from the unsmoothed solve
};

// Only bone-frames the unsmoothed solve tracked count, so bones at rest do not dilute them.
// The lag is that of the motion under 2 Hz, `fps` frames per second.
ClipFigures clip_figures(std::span<const HumanoidPose> poses,
                         std::span<const HumanoidPose> unsmoothed, double fps);

// The clip solved as orvane-export solves a project (the skeleton measured on the frames).
std::vector<HumanoidPose> solve_clip(std::span<const MotionFrame> frames,
                                     const SolverOptions& options);

// The frame rate of frames evenly spaced in time.
double clip_fps(std::span<const MotionFrame> frames);

// The three ways of exporting: live filter off, live filter on, and off then smooth_clip.
struct ClipSolves {
  std::vector<HumanoidPose> off;
  std::vector<HumanoidPose> live;
  std::vector<HumanoidPose> clip;
};
ClipSolves solve_three_ways(std::span<const MotionFrame> frames,
                            const ClipSmoothingOptions& options = {});

}  // namespace orvane::avatar::test
