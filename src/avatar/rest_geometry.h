#pragma once

// The rest (T-)pose geometry the solver measures rotations against: the reference skeleton's
// bone offsets, where each bone points, and which way its joint bends. Palms face down, thumbs
// forward (+Z), the character's left side is +X.
#include "orvane/avatar/humanoid.h"

#include <array>
#include <optional>

namespace orvane::avatar::detail {

// Offsets of the reference skeleton (each bone's head relative to its parent's head).
const std::array<Vec3, kHumanoidBoneCount>& reference_offsets();

// From a bone's head to its tail at rest on the reference skeleton: the head of the child it
// points at, or a fixed end segment for head, eyes, feet and distal finger bones. Zero for
// bones that are not aimed (hips, spine chain, shoulders).
Vec3 rest_tail(HumanoidBone bone);

// The direction a hinge-like bone's tail moves when its joint flexes, at rest: elbows bend
// forward, knees backward, fingers toward the palm, the thumb across it.
Vec3 rest_flexion_direction(HumanoidBone bone);

// The bone's child that a limb chain aims at next (upper arm -> lower arm, ...), if any.
std::optional<HumanoidBone> chain_child(HumanoidBone bone);

}  // namespace orvane::avatar::detail
