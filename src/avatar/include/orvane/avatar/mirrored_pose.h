#pragma once

#include "orvane/avatar/humanoid.h"

namespace orvane::avatar {

// The pose's mirror image, for receivers that show the person as a mirror does: each left bone
// takes its right partner's rotation reflected in the avatar's YZ plane (and the other way
// round), the hips move to the other side, and sided expressions and blendshapes trade places.
// Mirroring twice gives the pose back.
HumanoidPose mirrored_pose(const HumanoidPose& pose);

}  // namespace orvane::avatar
