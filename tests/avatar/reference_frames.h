#pragma once

// Motion frames made from MediaPipe's reference outputs for one test media file, as the
// tracker would stream them.
#include <string>
#include <vector>

#include "orvane/avatar/humanoid.h"

namespace orvane::avatar::test {

// Pose from the heavy pose model, both hands, face and blendshapes, frame by frame, in the
// camera's view (as a project plays them back).
std::vector<MotionFrame> reference_frames(const std::string& media_stem);

}  // namespace orvane::avatar::test
