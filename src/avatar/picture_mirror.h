#pragma once

// Turns a frame found in an unmirrored picture into the frame the landmarkers would have given
// for the same picture flipped left/right, so the solver reads every frame in one view.
#include "orvane/avatar/humanoid.h"

#include <cstddef>

namespace orvane::avatar::detail {

// Writes into `out` the landmarks of `frame` as seen in the picture flipped left/right: image
// x becomes 1 - x, world x becomes -x, and every sided landmark trades places with its partner
// (pose LEFT_* and RIGHT_*, the two hands, the face mesh's two halves and irises, the "...Left"
// and "...Right" blendshapes). Flipping twice gives the frame back. No allocation.
void mirror_picture(const MotionFrame& frame, MotionFrame& out);

// The blendshape of the other side ("eyeBlinkLeft" <-> "eyeBlinkRight"); unsided ones are
// their own.
std::size_t blendshape_partner(std::size_t index);

}  // namespace orvane::avatar::detail
