#include "landmark_observation.h"

#include <algorithm>

#include "landmark_visibility.h"
#include "limb_rotations.h"
#include "rest_geometry.h"
#include "rotation_math.h"
#include "stream_geometry.h"

namespace orvane::avatar::detail {
namespace {

using H = HumanoidBone;

constexpr Vec3 kUp{0.0, 1.0, 0.0};

class PoseView {
 public:
  PoseView(const PoseLandmarks& pose, const SeenLandmarks& gate) : pose_(pose), gate_(gate) {}
  bool seen(std::size_t i) const { return gate_[i]; }
  Vec3 at(std::size_t i) const { return world_to_avatar(pose_.world[i]); }
  std::optional<Vec3> segment(std::size_t from, std::size_t to) const {
    if (!seen(from) || !seen(to)) return std::nullopt;
    const Vec3 d = at(to) - at(from);
    // Two landmarks on one spot give no direction; aiming along none gave a zero rotation.
    return is_finite(d) && length(d) > 1e-12 ? std::optional(d) : std::nullopt;
  }

 private:
  const PoseLandmarks& pose_;
  const SeenLandmarks& gate_;
};

void observe_body(const PoseLandmarks& pose, const SeenLandmarks& gate, Observation& seen) {
  const PoseView view(pose, gate);
  // Avatar left = MediaPipe RIGHT in the stream's mirrored frame.
  const bool shoulders = view.seen(pose::kLeftShoulder) && view.seen(pose::kRightShoulder);
  const bool hips = view.seen(pose::kLeftHip) && view.seen(pose::kRightHip);
  const Vec3 avatar_left_hip = view.at(pose::kRightHip);
  const Vec3 avatar_right_hip = view.at(pose::kLeftHip);
  const Vec3 avatar_left_shoulder = view.at(pose::kRightShoulder);
  const Vec3 avatar_right_shoulder = view.at(pose::kLeftShoulder);
  const Vec3 hip_centre = midpoint(avatar_left_hip, avatar_right_hip);
  const Vec3 shoulder_centre = midpoint(avatar_left_shoulder, avatar_right_shoulder);
  constexpr Vec3 kAcross{1.0, 0.0, 0.0};
  if (hips) {
    // The hips stand along the spine so that the shoulders sit on it, and face across the
    // hip line; without shoulders they only turn about the vertical.
    const Vec3 up = shoulders ? shoulder_centre - hip_centre : kUp;
    seen.hips = align_frames(kUp, kAcross, up, avatar_left_hip - avatar_right_hip);
  }
  if (shoulders && hips) {
    seen.torso = align_frames(kUp, kAcross, shoulder_centre - hip_centre,
                              avatar_left_shoulder - avatar_right_shoulder);
  } else if (shoulders) {
    // Upper-body framing: the shoulder line gives the torso's turn and sideways lean.
    seen.torso = align_frames(kAcross, kUp, avatar_left_shoulder - avatar_right_shoulder, kUp);
  }
  if (seen.torso) {
    // What the shoulder line tilts against the spine lifts one collar bone and lowers the other.
    const Quat to_torso = conjugate(*seen.torso);
    const std::array<Vec3, 2> shoulder_points{avatar_left_shoulder, avatar_right_shoulder};
    for (std::size_t side = 0; side < 2; ++side) {
      const H collar = kArms[side].shoulder;
      const Vec3 point = rotate(to_torso, shoulder_points[side] - shoulder_centre);
      const Vec3 collar_head{point.x * collar_start_fraction(collar), 0.0, 0.0};
      seen.collars[side] = swing_to(collar, point - collar_head);
    }
  }
  for (std::size_t side = 0; side < 2; ++side) {
    const ArmSide& arm = kArms[side];
    seen.upper_arms[side] = view.segment(arm.shoulder_landmark, arm.elbow_landmark);
    seen.forearms[side] = view.segment(arm.elbow_landmark, arm.wrist_landmark);
    const LegSide& leg = kLegs[side];
    seen.thighs[side] = view.segment(leg.hip_landmark, leg.knee_landmark);
    seen.shins[side] = view.segment(leg.knee_landmark, leg.ankle_landmark);
    seen.feet[side] = view.segment(leg.ankle_landmark, leg.foot_index_landmark);
  }
}

// A hand whose wrist lies this far from the pose's wrist on its side, in lengths of the arm's
// longer segment on the image, belongs to something else or was given the wrong side.
constexpr double kHandWristReachArmSegments = 0.5;

// Whether a hand's wrist lies at the pose's wrist of an arm; nothing when the arm is not seen.
std::optional<bool> hand_at_arm(const MotionFrame& frame, const HandLandmarks& hand,
                                const ArmSide& arm, const SeenLandmarks& gate) {
  const PoseLandmarks& pose = frame.pose;
  for (const std::size_t i : {arm.shoulder_landmark, arm.elbow_landmark, arm.wrist_landmark}) {
    if (!gate[i]) return std::nullopt;
  }
  const auto image = [&](std::size_t i) {
    return Vec3{pose.image[i].x, pose.image[i].y * frame.y_scale, 0.0};
  };
  const Vec3 wrist = image(arm.wrist_landmark);
  const Vec3 elbow = image(arm.elbow_landmark);
  const double segment =
      std::max(length(wrist - elbow), length(elbow - image(arm.shoulder_landmark)));
  const Vec3 hand_wrist{hand.image[hand::kWrist].x, hand.image[hand::kWrist].y * frame.y_scale,
                        0.0};
  return length(hand_wrist - wrist) <= kHandWristReachArmSegments * segment;
}

// Each arm takes the hand sent for its side unless that hand lies elsewhere and the other one
// lies at this arm's wrist and not at its own: the hand landmarker gives a hand the wrong side
// now and then (13 of 329 hands on the signing clip), the pose rarely.
std::array<const HandLandmarks*, 2> hands_by_arm(const MotionFrame& frame,
                                                 const SeenLandmarks& gate) {
  const std::array<const HandLandmarks*, 2> sent{&(frame.*kArms[0].hand_landmarks),
                                                 &(frame.*kArms[1].hand_landmarks)};
  std::array<const HandLandmarks*, 2> taken{};
  const auto at = [&](std::size_t arm, std::size_t hand) -> std::optional<bool> {
    if (!sent[hand]->present) return false;
    return hand_at_arm(frame, *sent[hand], kArms[arm], gate);
  };
  for (std::size_t arm = 0; arm < 2; ++arm) {
    const std::size_t other = 1 - arm;
    if (at(arm, arm).value_or(true) && sent[arm]->present) {
      taken[arm] = sent[arm];
    } else if (at(arm, other) == true && at(other, other) == false) {
      taken[arm] = sent[other];
    }
  }
  return taken;
}

std::optional<Quat> observe_hand(const HandLandmarks& hand, H bone) {
  if (!hand.present) return std::nullopt;
  return hand_rotation(bone, world_to_avatar(hand.world[hand::kWrist]),
                       world_to_avatar(hand.world[hand::kIndexMcp]),
                       world_to_avatar(hand.world[hand::kPinkyMcp]));
}

}  // namespace

Observation observe(const MotionFrame& frame, const SeenLandmarks& gate) {
  Observation seen;
  if (frame.pose.present) observe_body(frame.pose, gate, seen);
  seen.hand_landmarks = hands_by_arm(frame, gate);
  for (std::size_t side = 0; side < 2; ++side) {
    if (seen.hand_landmarks[side] != nullptr)
      seen.hands[side] = observe_hand(*seen.hand_landmarks[side], kArms[side].hand);
  }
  if (frame.face.present) {
    seen.head = head_rotation(frame.face);
    if (seen.head) seen.eyes = eye_rotations(frame.face, *seen.head);
  }
  return seen;
}

}  // namespace orvane::avatar::detail
