#pragma once

// The landmarker's named indices under the short names the solver uses.
#include "orvane/vision/landmark_topology.h"

namespace orvane::avatar::detail {

namespace pose = vision::pose_landmark;
namespace hand = vision::hand_landmark;
namespace face = vision::face_landmark;
namespace blendshape = vision::blendshape;

}  // namespace orvane::avatar::detail
