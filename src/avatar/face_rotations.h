#pragma once

// Head and eye rotations from the face landmarks.
#include "orvane/avatar/humanoid.h"

namespace orvane::avatar::detail {

// The canonical face in the avatar's axes (as the stream would show a face looking straight at
// the camera, turned into avatar space), centimetres.
Vec3 canonical_face_point(std::size_t index);

// World rotation of the head: the rigid (rotation, scale, offset) least-squares fit of the
// canonical face to the face's mesh points, weighted by the canonical landmark basis.
Quat head_rotation(const FaceLandmarks& face);

// Eye rotations in the head's frame from each iris centre within its eye corners; index 0 is
// the avatar's left eye. `head_world` is the head's fitted world rotation.
struct EyeRotations {
  Quat left, right;
};
EyeRotations eye_rotations(const FaceLandmarks& face, Quat head_world);

}  // namespace orvane::avatar::detail
