#pragma once

#include "orvane/avatar/humanoid.h"

#include <span>
#include <stdexcept>

namespace orvane::avatar {

// A value list whose length no message of the motion stream carries.
class StreamValueError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// Fill one part of a frame from the values of its message, in either road's form. An empty
// list marks the part as absent. Lengths: pose 198 (live) or 231 (playback, with visibility);
// hand 126; face 1434; blendshapes 52. Any other length throws StreamValueError naming the
// part and the length, leaving the frame unchanged.
void set_pose_values(MotionFrame& frame, std::span<const float> values);
void set_hand_values(HandLandmarks& hand, std::span<const float> values);
void set_face_values(MotionFrame& frame, std::span<const float> values);
void set_blendshape_values(MotionFrame& frame, std::span<const float> values);

}  // namespace orvane::avatar
