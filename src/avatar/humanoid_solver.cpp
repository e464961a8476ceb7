#include <optional>

#include "expressions.h"
#include "landmark_observation.h"
#include "landmark_visibility.h"
#include "limb_rotations.h"
#include "one_euro.h"
#include "orvane/avatar/skeleton.h"
#include "orvane/avatar/solver.h"
#include "picture_mirror.h"
#include "relaxed_pose.h"
#include "rest_geometry.h"
#include "root_motion.h"
#include "rotation_math.h"
#include "stream_geometry.h"

namespace orvane::avatar {
namespace {

using namespace detail;
using H = HumanoidBone;

// A bone that reappears blends from where it was shown onto the seen rotation over this time.
constexpr double kReacquireSeconds = 0.2;
// No bone turns further than this from one frame to the next: a larger change is a landmark
// glitch (a flipped hand, a swapped side), and the bone gets there over a few frames instead.
constexpr double kMaxTurnPerFrameRad = 60.0 * kPi / 180.0;

Quat local_in(Quat parent_world, Quat world) { return conjugate(parent_world) * world; }

}  // namespace

HumanoidSolver::HumanoidSolver(SolverOptions options) : options_(options) {
  set_skeleton(reference_skeleton());
  reset();
}

void HumanoidSolver::set_skeleton(const Skeleton& skeleton) {
  skeleton_ = skeleton;
  floor_height_ = rest_floor_height(skeleton.offsets);
}

void HumanoidSolver::set_options(const SolverOptions& options) { options_ = options; }

void HumanoidSolver::reset() {
  pose_ = HumanoidPose{};
  world_.fill(Quat{});
  tracks_.fill(BoneTrack{});
  has_previous_frame_ = false;
  previous_time_seconds_ = 0.0;
  root_ = {};
  seen_landmarks_.fill(false);
}

void HumanoidSolver::finish_bone(HumanoidBone bone, const Quat* observed_local, double time_seconds,
                                 double dt_seconds) {
  const std::size_t i = index_of(bone);
  BoneTrack& track = tracks_[i];
  // Broken landmarks (NaN, infinite) count as not seen.
  if (observed_local != nullptr && !is_finite(*observed_local)) observed_local = nullptr;
  const Quat relaxed = relaxed_rotation(bone);
  Quat shown = relaxed;
  BoneSource source = BoneSource::rest;
  if (observed_local != nullptr) {
    if (!track.tracked_last_frame && has_previous_frame_) {
      track.blending = true;
      track.blend_from = pose_.rotations[i];
      track.blend_start_seconds = time_seconds;
    }
    track.ever_seen = true;
    track.tracked_last_frame = true;
    track.last_confident = *observed_local;
    track.last_seen_seconds = time_seconds;
    shown = *observed_local;
    if (track.blending) {
      const double progress = (time_seconds - track.blend_start_seconds) / kReacquireSeconds;
      if (progress >= 1.0) {
        track.blending = false;
      } else {
        shown = slerp(track.blend_from, shown, smoothstep(progress));
      }
    }
    source = BoneSource::tracked;
  } else {
    track.tracked_last_frame = false;
    track.blending = false;
    if (track.ever_seen) {
      const double unseen_seconds = time_seconds - track.last_seen_seconds;
      const double ease =
          options_.ease_to_rest_seconds > 0.0
              ? (unseen_seconds - options_.hold_seconds) / options_.ease_to_rest_seconds
              : (unseen_seconds > options_.hold_seconds ? 1.0 : 0.0);
      if (ease < 1.0) {
        shown = slerp(track.last_confident, relaxed, smoothstep(ease));
        source = BoneSource::held;
      }
    }
  }
  if (has_previous_frame_) {
    const double turn_rad = angle_between(pose_.rotations[i], shown);
    if (turn_rad > kMaxTurnPerFrameRad) {
      shown = slerp(pose_.rotations[i], shown, kMaxTurnPerFrameRad / turn_rad);
    }
  }
  if (options_.smoothing.enabled) {
    shown = filter_rotation(track.filter, shown, dt_seconds, options_.smoothing);
  } else {
    track.filter = {shown, 0.0, true};
  }
  pose_.rotations[i] = shown;
  pose_.sources[i] = source;
  const auto parent = parent_bone(bone);
  world_[i] = parent ? world_[index_of(*parent)] * shown : shown;
}

const HumanoidPose& HumanoidSolver::solve(const MotionFrame& given) {
  // The solver reads the mirrored view; a camera-view frame is flipped into it first, so either
  // view of one picture gives the same pose.
  if (given.view == PictureView::camera) mirror_picture(given, flipped_);
  const MotionFrame& frame = given.view == PictureView::camera ? flipped_ : given;
  const double t = frame.time_seconds;
  const double dt = has_previous_frame_ ? t - previous_time_seconds_ : 0.0;

  update_seen_landmarks(seen_landmarks_, frame.pose, options_.visibility_threshold);
  const Observation seen = observe(frame, seen_landmarks_);

  const auto finish = [&](H bone, std::optional<Quat> local) {
    finish_bone(bone, local ? &*local : nullptr, t, dt);
  };
  const auto world = [&](H bone) { return world_[index_of(bone)]; };
  const auto relative = [&](H parent, const std::optional<Quat>& target) -> std::optional<Quat> {
    if (!target) return std::nullopt;
    return local_in(world(parent), *target);
  };
  // Upper arm or leg, aimed in its parent's frame so that without a bend it does not twist
  // against the parent. Without its lower part, the bend plane is where the lower bone was last
  // shown (its world rotation is still last frame's here), so the upper bone does not twist as
  // the lower one comes and goes.
  const auto aim = [&](H bone, const std::optional<Vec3>& upper,
                       const std::optional<Vec3>& lower) -> std::optional<Quat> {
    if (!upper) return std::nullopt;
    const Quat to_parent = conjugate(world(*parent_bone(bone)));
    const H child = *chain_child(bone);
    const Vec3 bend = lower ? *lower : rotate(world(child), rest_tail(child));
    return aim_with_bend(bone, rotate(to_parent, *upper), rotate(to_parent, bend));
  };
  const auto share = [&](H parent, const std::optional<Quat>& target,
                         double fraction) -> std::optional<Quat> {
    if (!target) return std::nullopt;
    return fraction_of(local_in(world(parent), *target), fraction);
  };

  finish(H::hips, seen.hips);
  // The spine chain shares the turn from the hips to the shoulder line evenly.
  finish(H::spine, share(H::hips, seen.torso, 1.0 / 3.0));
  finish(H::chest, share(H::spine, seen.torso, 0.5));
  finish(H::upperChest, relative(H::chest, seen.torso));
  // Neck and head share the head's turn.
  finish(H::neck, share(H::upperChest, seen.head, 0.5));
  finish(H::head, relative(H::neck, seen.head));
  finish(H::leftEye, seen.head ? std::optional(seen.eyes.left) : std::nullopt);
  finish(H::rightEye, seen.head ? std::optional(seen.eyes.right) : std::nullopt);

  for (std::size_t side = 0; side < 2; ++side) {
    const ArmSide& arm = kArms[side];
    finish(arm.shoulder, seen.collars[side]);
    finish(arm.upper_arm, aim(arm.upper_arm, seen.upper_arms[side], seen.forearms[side]));
    std::optional<Quat> forearm;
    if (seen.forearms[side]) {
      const Quat upper_world = world(arm.upper_arm);
      const Quat swing =
          swing_to(arm.lower_arm, rotate(conjugate(upper_world), *seen.forearms[side]));
      forearm = seen.hands[side]
                    ? with_forearm_twist(arm.lower_arm, upper_world, swing, *seen.hands[side])
                    : swing;
    }
    finish(arm.lower_arm, forearm);
    finish(arm.hand, relative(arm.lower_arm, seen.hands[side]));

    const HandLandmarks* hand = seen.hand_landmarks[side];
    for (const Finger& finger : kFingers[side]) {
      for (std::size_t k = 0; k < finger.bones.size(); ++k) {
        const H bone = finger.bones[k];
        std::optional<Quat> local;
        if (hand != nullptr) {
          const std::size_t from = finger.first_landmark + k;
          const Vec3 direction =
              world_to_avatar(hand->world[from + 1]) - world_to_avatar(hand->world[from]);
          if (is_finite(direction)) {
            const Quat parent_world = world(*parent_bone(bone));
            const FingerJoint joint = k == 0 ? FingerJoint::kBase : FingerJoint::kOuter;
            local = finger_rotation(bone, rotate(conjugate(parent_world), direction), joint);
          }
        }
        finish(bone, local);
      }
    }
  }
  for (std::size_t side = 0; side < 2; ++side) {
    const LegSide& leg = kLegs[side];
    finish(leg.upper_leg, aim(leg.upper_leg, seen.thighs[side], seen.shins[side]));
    const auto swing = [&](H bone, const std::optional<Vec3>& direction) -> std::optional<Quat> {
      if (!direction) return std::nullopt;
      return swing_to(bone, rotate(conjugate(world(*parent_bone(bone))), *direction));
    };
    finish(leg.lower_leg, swing(leg.lower_leg, seen.shins[side]));
    finish(leg.foot, swing(leg.foot, seen.feet[side]));
  }

  pose_.hips_position = update_root(root_, frame, seen_landmarks_, pose_.rotations,
                                    skeleton_.offsets, floor_height_, dt, options_);
  // Scores that are not numbers count as no scores; expressions keep their last values then.
  const auto scores = frame.face.present && frame.face.has_blendshapes
                          ? avatar_sided_blendshapes(frame.face.blendshapes)
                          : std::nullopt;
  pose_.has_blendshapes = scores.has_value();
  if (scores) {
    pose_.blendshapes = *scores;
    if (seen.head) {
      const Vec3 facing = rotate(*seen.head, {0.0, 0.0, 1.0});
      steady_blinks(pose_.blendshapes, std::atan2(facing.x, facing.z));
    }
    pose_.expressions = expressions_from_blendshapes(pose_.blendshapes);
  }
  has_previous_frame_ = true;
  previous_time_seconds_ = t;
  return pose_;
}

}  // namespace orvane::avatar
