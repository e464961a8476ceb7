#pragma once

#include "orvane/avatar/humanoid.h"

#include <span>

namespace orvane::avatar {

// A zero-lag smoother for a whole clip, for export: each bone's rotation and the hips' position
// are fitted, frame by frame, with a straight line through the frames around it weighted by a
// Gaussian, and the line's value at the frame is kept. Rotations are fitted in the tangent space
// at the frame's own rotation, so q and -q are the same turn and the short path is followed.
// Being symmetric in time it neither lags nor leads; the line keeps steady motion and the clip's
// ends as they are (no pull towards rest where the frames run out).
struct ClipSmoothingOptions {
  // Where the Gaussian lets through half the power of a motion; motion slower than this passes,
  // faster jitter is damped. A cutoff of 0.4 times the frame rate or more leaves the clip as it is
  // (the Gaussian is then narrower than a third of a frame).
  double cutoff_hz = 4.0;
};

// Smooths poses solved with the live filter off, `fps` frames per second apart, in place.
// Sources, expressions and blendshapes stay as they are. Throws std::invalid_argument when
// `fps` or the cutoff is not a positive number.
void smooth_clip(std::span<HumanoidPose> poses, double fps,
                 const ClipSmoothingOptions& options = {});

}  // namespace orvane::avatar
