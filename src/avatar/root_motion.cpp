#include "root_motion.h"

#include <algorithm>
#include <cmath>

#include "landmark_indices.h"
#include "one_euro.h"
#include "rest_geometry.h"
#include "rotation_math.h"
#include "stream_geometry.h"

namespace orvane::avatar::detail {
namespace {

using H = HumanoidBone;

// Bounds of the physically possible: a picture's height over its width, a person's distance
// from the camera, and how far the avatar may walk from where it started.
constexpr double kMinYScale = 0.05;
constexpr double kMaxYScale = 20.0;
constexpr double kMinDistanceMetres = 0.2;
constexpr double kMaxDistanceMetres = 30.0;
constexpr double kMaxWanderMetres = 100.0;
// A foot within this height of the floor and slower than this across it is planted; it stays
// planted until it lifts or its seen place drifts this far from where it was planted.
constexpr double kPlantedHeightMetres = 0.03;
constexpr double kPlantedSpeedMetresPerSecond = 0.2;
constexpr double kLockSlipMetres = 0.10;

struct FootContact {
  Vec3 point;   // the lower of heel and toe, relative to the hips' head
  Vec3 centre;  // halfway between them, which a planted foot keeps in place
};

// Heel and toe of each foot for the shown rotations, relative to the hips' head.
std::array<FootContact, 2> foot_contacts(const std::array<Quat, kHumanoidBoneCount>& rotations,
                                         const std::array<Vec3, kHumanoidBoneCount>& offsets) {
  std::array<FootContact, 2> contacts{};
  const Quat hips = rotations[index_of(H::hips)];
  for (std::size_t side = 0; side < 2; ++side) {
    const LegSide& leg = kLegs[side];
    const Quat upper = hips * rotations[index_of(leg.upper_leg)];
    const Quat lower = upper * rotations[index_of(leg.lower_leg)];
    const Quat foot = lower * rotations[index_of(leg.foot)];
    const Vec3 ankle = rotate(hips, offsets[index_of(leg.upper_leg)]) +
                       rotate(upper, offsets[index_of(leg.lower_leg)]) +
                       rotate(lower, offsets[index_of(leg.foot)]);
    const Vec3 toe_offset = rest_tail(leg.foot);
    const Vec3 heel_offset{0.0, toe_offset.y, -0.25 * toe_offset.z};
    const Vec3 toe = ankle + rotate(foot, toe_offset);
    const Vec3 heel = ankle + rotate(foot, heel_offset);
    contacts[side].point = toe.y < heel.y ? toe : heel;
    contacts[side].centre = midpoint(toe, heel);
  }
  return contacts;
}

double lowest(const std::array<FootContact, 2>& contacts) {
  return std::min(contacts[0].point.y, contacts[1].point.y);
}

Vec3 across(Vec3 v) { return {v.x, 0.0, v.z}; }

// Two-bone IK: turns the thigh and the shin so that the ankle moves by `shift`, the knee
// staying in the plane it bends in and the foot keeping its turn in the world.
void move_ankle(std::array<Quat, kHumanoidBoneCount>& rotations,
                const std::array<Vec3, kHumanoidBoneCount>& offsets, const LegSide& leg,
                Vec3 shift) {
  Quat& upper_local = rotations[index_of(leg.upper_leg)];
  Quat& lower_local = rotations[index_of(leg.lower_leg)];
  Quat& foot_local = rotations[index_of(leg.foot)];
  const Quat hips = rotations[index_of(H::hips)];
  const Quat upper = hips * upper_local;
  const Quat lower = upper * lower_local;
  const Quat foot = lower * foot_local;
  const Vec3 hip = rotate(hips, offsets[index_of(leg.upper_leg)]);
  const Vec3 knee = hip + rotate(upper, offsets[index_of(leg.lower_leg)]);
  const Vec3 ankle = knee + rotate(lower, offsets[index_of(leg.foot)]);
  const double thigh = length(knee - hip);
  const double shin = length(ankle - knee);
  const Vec3 target = ankle + shift;
  const double reach =
      std::clamp(length(target - hip), std::abs(thigh - shin) + 1e-6, thigh + shin - 1e-6);
  const Vec3 along = normalized(target - hip);
  Vec3 bend = (knee - hip) - along * dot(knee - hip, along);
  if (length(bend) < 1e-9) bend = rotate(upper, rest_flexion_direction(leg.upper_leg));
  bend = normalized(bend - along * dot(bend, along));
  const double cos_hip = (thigh * thigh + reach * reach - shin * shin) / (2.0 * thigh * reach);
  const double hip_angle = std::acos(std::clamp(cos_hip, -1.0, 1.0));
  const Vec3 new_knee = hip + (along * std::cos(hip_angle) + bend * std::sin(hip_angle)) * thigh;
  const Vec3 new_ankle = hip + along * reach;
  const Quat new_upper = shortest_arc(knee - hip, new_knee - hip) * upper;
  const Quat carried_lower = new_upper * lower_local;
  const Vec3 carried_shin = rotate(carried_lower, offsets[index_of(leg.foot)]);
  const Quat new_lower = shortest_arc(carried_shin, new_ankle - new_knee) * carried_lower;
  upper_local = conjugate(hips) * new_upper;
  lower_local = conjugate(new_upper) * new_lower;
  foot_local = conjugate(new_lower) * foot;
}

}  // namespace

std::optional<Vec3> hips_in_camera(const MotionFrame& frame, const SeenLandmarks& seen,
                                   double horizontal_fov_deg) {
  const PoseLandmarks& pose = frame.pose;
  for (const std::size_t i :
       {pose::kLeftShoulder, pose::kRightShoulder, pose::kLeftHip, pose::kRightHip})
    if (!seen[i]) return std::nullopt;
  const double y_scale = frame.y_scale;
  if (!(y_scale >= kMinYScale && y_scale <= kMaxYScale)) return std::nullopt;
  const auto image = [&](std::size_t i) {
    return Vec3{pose.image[i].x, pose.image[i].y * y_scale, 0.0};
  };
  // Across the picture only: depth within the body does not change its size there.
  const auto world = [&](std::size_t i) { return Vec3{pose.world[i].x, pose.world[i].y, 0.0}; };
  const auto span = [&](auto&& at) {
    const Vec3 hips = midpoint(at(pose::kLeftHip), at(pose::kRightHip));
    const Vec3 shoulders = midpoint(at(pose::kLeftShoulder), at(pose::kRightShoulder));
    return length(shoulders - hips) + length(at(pose::kLeftShoulder) - at(pose::kRightShoulder)) +
           length(at(pose::kLeftHip) - at(pose::kRightHip));
  };
  const double image_span = span(image);
  const double world_span = span(world);
  const double focal_widths = 0.5 / std::tan(horizontal_fov_deg * kPi / 360.0);
  const double distance = focal_widths * world_span / image_span;
  if (!(distance >= kMinDistanceMetres && distance <= kMaxDistanceMetres)) return std::nullopt;
  const Vec3 centre = midpoint(image(pose::kLeftHip), image(pose::kRightHip));
  const Vec3 in_camera{(centre.x - 0.5) * distance / focal_widths,
                       (centre.y - 0.5 * y_scale) * distance / focal_widths, distance};
  return is_finite(in_camera) ? std::optional(in_camera) : std::nullopt;
}

double rest_floor_height(const std::array<Vec3, kHumanoidBoneCount>& offsets) {
  return lowest(foot_contacts({}, offsets));
}

Vec3 update_root(RootState& state, const MotionFrame& frame, const SeenLandmarks& seen,
                 std::array<Quat, kHumanoidBoneCount>& rotations,
                 const std::array<Vec3, kHumanoidBoneCount>& offsets, double floor_height,
                 double dt_seconds, const SolverOptions& options) {
  // Across the floor: the hips' movement in the camera since the frame before. The mirrored
  // picture's right is the avatar's -X; away from the camera is the avatar's -Z.
  if (const auto camera = hips_in_camera(frame, seen, options.camera_horizontal_fov_deg)) {
    const Vec3 smoothed = options.smoothing.enabled ? filter_position(state.camera_filter, *camera,
                                                                      dt_seconds, options.smoothing)
                                                    : *camera;
    if (state.has_camera) {
      const Vec3 moved = smoothed - state.previous_camera;
      state.ground = state.ground + Vec3{-moved.x, 0.0, -moved.z};
    }
    state.has_camera = true;
    state.previous_camera = smoothed;
  }

  // On the floor: the lowest heel or toe of the shown pose stands where the feet stand at rest.
  const auto contacts = foot_contacts(rotations, offsets);
  const double height = floor_height - lowest(contacts);

  // A planted foot stays where it was planted: the hips shift so that it does, and keep that
  // shift once it lifts. Whether a foot is still, and whether it has slipped away from where it
  // was planted, is judged without the shift, by the picture alone.
  Vec3 wanted_shift{};
  int locked = 0;
  for (std::size_t side = 0; side < 2; ++side) {
    FootLock& foot = state.feet[side];
    const Vec3 seen_at = state.ground + across(contacts[side].centre);
    const bool foot_seen = seen[kLegs[side].ankle_landmark] && seen[kLegs[side].knee_landmark];
    const bool low = contacts[side].point.y - lowest(contacts) < kPlantedHeightMetres;
    if (foot.locked && (!foot_seen || !low || length(seen_at - foot.seen_at) > kLockSlipMetres))
      foot.locked = false;
    const bool still = foot.has_previous && dt_seconds > 0.0 &&
                       length(seen_at - foot.previous) / dt_seconds < kPlantedSpeedMetresPerSecond;
    if (!foot.locked && foot_seen && low && still) {
      foot.locked = true;
      foot.seen_at = seen_at;
      foot.at = seen_at + state.shift;
    }
    if (foot.locked) {
      wanted_shift = wanted_shift + (foot.at - seen_at);
      ++locked;
    }
    foot.previous = seen_at;
    foot.has_previous = true;
  }
  if (locked > 0) state.shift = wanted_shift * (1.0 / locked);
  const Vec3 root = state.ground + state.shift;
  for (std::size_t side = 0; side < 2; ++side) {
    const FootLock& foot = state.feet[side];
    // What the hips could not take up (two planted feet that the landmarks draw apart) the
    // leg takes: it reaches to where its foot was planted.
    const Vec3 shown_at = root + across(contacts[side].centre);
    if (foot.locked && length(foot.at - shown_at) > 1e-6)
      move_ankle(rotations, offsets, kLegs[side], foot.at - shown_at);
  }

  // Nothing outside physical bounds is kept: a broken frame must not carry into later ones.
  if (!is_finite(root) || std::abs(root.x) > kMaxWanderMetres ||
      std::abs(root.z) > kMaxWanderMetres) {
    state = RootState{};
    return {};
  }
  return {root.x, std::isfinite(height) ? height : 0.0, root.z};
}

}  // namespace orvane::avatar::detail
