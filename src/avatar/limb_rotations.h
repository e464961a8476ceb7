#pragma once

// Rotations of limbs, hands and fingers from landmark directions, all in the avatar's axes.
#include "orvane/avatar/humanoid.h"

#include <optional>

namespace orvane::avatar::detail {

// Local rotation of an upper arm or upper leg from directions in its parent's frame: aims its
// rest direction along `upper` (head to next joint) and turns it about that axis so the joint
// bends towards `lower` the way it bends at rest. Near a straight joint the bend plane is
// noise, so the turn fades out there.
Quat aim_with_bend(HumanoidBone bone, Vec3 upper, std::optional<Vec3> lower);

// Local rotation of a bone that only swings (lower limbs, feet): the shortest turn from its
// rest direction to `direction_local`, given in its parent's frame.
Quat swing_to(HumanoidBone bone, Vec3 direction_local);

// Local rotation of a lower arm turned so far about its own axis that the hand's world rotation
// `hand_world` needs no twist of its own (forearm pronation), given the upper arm's world
// rotation and the swing already found.
Quat with_forearm_twist(HumanoidBone lower_arm, Quat upper_arm_world, Quat swing, Quat hand_world);

// World rotation of a hand from its wrist, index and little-finger knuckles (none when they
// lie on one line).
std::optional<Quat> hand_rotation(HumanoidBone hand, Vec3 wrist, Vec3 index_knuckle,
                                  Vec3 little_knuckle);

// Local rotation of a finger bone from its direction in the parent's frame: flexion about the
// joint's hinge, and at the base joint also the spread sideways.
enum class FingerJoint { kBase, kOuter };
Quat finger_rotation(HumanoidBone bone, Vec3 direction_local, FingerJoint joint);

}  // namespace orvane::avatar::detail
