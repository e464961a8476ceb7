#pragma once

// What one frame's landmarks show, before it is fitted onto the bone chain: world rotations and
// limb directions in avatar axes, each absent when its landmarks are not seen.
#include <array>
#include <optional>

#include "face_rotations.h"
#include "landmark_visibility.h"
#include "orvane/avatar/humanoid.h"

namespace orvane::avatar::detail {

// Index 0 of each pair is the avatar's left side.
struct Observation {
  std::optional<Quat> hips;   // along the spine, across the hip line
  std::optional<Quat> torso;  // along the spine, across the shoulder line
  std::optional<Quat> head;
  EyeRotations eyes{};                                   // in the head's frame; valid with `head`
  std::array<std::optional<Quat>, 2> collars;            // local to the upper chest
  std::array<const HandLandmarks*, 2> hand_landmarks{};  // each arm's hand; null when none
  std::array<std::optional<Quat>, 2> hands;
  std::array<std::optional<Vec3>, 2> upper_arms, forearms, thighs, shins, feet;
};

// `gate` tells which pose landmarks are seen this frame.
Observation observe(const MotionFrame& frame, const SeenLandmarks& gate);

}  // namespace orvane::avatar::detail
