#pragma once

// One-euro filters (Casiez, Roussel, Vogel 2012) for a rotation and a position. The cutoff
// rises with the filtered speed (rad/s for rotations, m/s for positions).
#include "orvane/avatar/humanoid.h"
#include "orvane/avatar/solver.h"

namespace orvane::avatar::detail {

// Filters `sample`, taken `dt_seconds` after the previous one. Rotations follow the short path
// and stay unit length. A non-positive step passes the sample through.
Quat filter_rotation(RotationFilterState& state, Quat sample, double dt_seconds,
                     const SmoothingOptions& options);
Vec3 filter_position(PositionFilterState& state, Vec3 sample, double dt_seconds,
                     const SmoothingOptions& options);

}  // namespace orvane::avatar::detail
