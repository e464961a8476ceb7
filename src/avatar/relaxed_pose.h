#pragma once

// Where a bone goes when it is not seen: arms hang by the sides with the elbows slightly bent,
// everything else as in the rest (T-)pose (legs straight under the hips, hands and fingers as
// the forearm carries them).
#include "orvane/avatar/humanoid.h"

namespace orvane::avatar::detail {

// The bone's local rotation in the relaxed pose.
Quat relaxed_rotation(HumanoidBone bone);

}  // namespace orvane::avatar::detail
