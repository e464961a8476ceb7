#include "synthetic_frames.h"

#include "face_rotations.h"
#include "landmark_indices.h"
#include "rest_geometry.h"
#include "rotation_math.h"
#include "stream_geometry.h"

namespace orvane::avatar::test {
namespace {

using namespace detail;
using H = HumanoidBone;

constexpr double kYScale = 0.5625;
// Image projection: frame widths per metre, and the avatar height at the frame's centre.
constexpr double kWidthsPerMetre = 0.25;
constexpr double kCentreHeightMetres = 1.0;
// Face size in frame widths per canonical centimetre.
constexpr double kFaceWidthsPerCm = 0.004;
constexpr float kHiddenVisibility = 0.05F;
constexpr float kSeenVisibility = 0.99F;

Point3 image_point(Vec3 avatar) {
  // Mirrored frame: the avatar's +X is the image's left.
  return {static_cast<float>(0.5 - avatar.x * kWidthsPerMetre),
          static_cast<float>(0.5 + (kCentreHeightMetres - avatar.y) * kWidthsPerMetre / kYScale),
          static_cast<float>(-avatar.z * kWidthsPerMetre)};
}

struct Body {
  std::array<Vec3, kHumanoidBoneCount> heads;
  std::array<Quat, kHumanoidBoneCount> world;
  Vec3 tail(H bone) const {
    return heads[index_of(bone)] + rotate(world[index_of(bone)], rest_tail(bone));
  }
  Vec3 head(H bone) const { return heads[index_of(bone)]; }
};

void fill_pose(const Body& body, Part seen, PoseLandmarks& pose) {
  pose.present = true;
  pose.has_visibility = true;
  const Vec3 hip_centre = midpoint(body.head(H::leftUpperLeg), body.head(H::rightUpperLeg));
  std::array<Vec3, 33> points;
  points.fill(body.head(H::head));
  for (std::size_t side = 0; side < 2; ++side) {
    const ArmSide& arm = kArms[side];
    points[arm.shoulder_landmark] = body.head(arm.upper_arm);
    points[arm.elbow_landmark] = body.head(arm.lower_arm);
    points[arm.wrist_landmark] = body.head(arm.hand);
    const LegSide& leg = kLegs[side];
    points[leg.hip_landmark] = body.head(leg.upper_leg);
    points[leg.knee_landmark] = body.head(leg.lower_leg);
    points[leg.ankle_landmark] = body.head(leg.foot);
    points[leg.foot_index_landmark] = body.tail(leg.foot);
  }
  for (std::size_t i = 0; i < points.size(); ++i) {
    pose.world[i] = avatar_to_world(points[i] - hip_centre);
    pose.image[i] = image_point(points[i]);
    pose.visibility[i] = kSeenVisibility;
  }
  if (!has(seen, Part::legs)) {
    for (const LegSide& leg : kLegs) {
      for (const std::size_t i :
           {leg.hip_landmark, leg.knee_landmark, leg.ankle_landmark, leg.foot_index_landmark}) {
        pose.visibility[i] = kHiddenVisibility;
        pose.image[i].y += 1.0F;
      }
    }
  }
}

void fill_hand(const Body& body, std::size_t side, HandLandmarks& hand) {
  hand.present = true;
  const H wrist = kArms[side].hand;
  std::array<Vec3, 21> points;
  points[hand::kWrist] = body.head(wrist);
  for (const Finger& finger : kFingers[side]) {
    for (std::size_t k = 0; k < finger.bones.size(); ++k) {
      points[finger.first_landmark + k] = body.head(finger.bones[k]);
    }
    points[finger.first_landmark + finger.bones.size()] = body.tail(finger.bones.back());
  }
  // Hand world landmarks are centred on the hand, not on the hips.
  const Vec3 centre = body.head(kFingers[side][2].bones[0]);
  for (std::size_t i = 0; i < points.size(); ++i) {
    hand.world[i] = avatar_to_world(points[i] - centre);
    hand.image[i] = image_point(points[i]);
  }
}

void fill_face(const Body& body, FaceLandmarks& face) {
  face.present = true;
  const Quat head = body.world[index_of(H::head)];
  const Vec3 centre = body.head(H::head) * kWidthsPerMetre;
  const auto place = [&](Vec3 canonical_cm) {
    return avatar_to_face(centre + rotate(head, canonical_cm) * kFaceWidthsPerCm);
  };
  for (std::size_t i = 0; i < face::kMeshPointCount; ++i)
    face.points[i] = place(canonical_face_point(i));
  // Irises looking straight ahead: centred between the eye corners; their rims around them.
  const auto iris = [&](std::size_t first, std::size_t inner, std::size_t outer) {
    const Vec3 c = midpoint(canonical_face_point(inner), canonical_face_point(outer));
    constexpr double kRadiusCm = 0.55;
    face.points[first] = place(c);
    face.points[first + 1] = place(c + Vec3{kRadiusCm, 0.0, 0.0});
    face.points[first + 2] = place(c + Vec3{0.0, kRadiusCm, 0.0});
    face.points[first + 3] = place(c + Vec3{-kRadiusCm, 0.0, 0.0});
    face.points[first + 4] = place(c + Vec3{0.0, -kRadiusCm, 0.0});
  };
  iris(face::kRightIrisCenter, face::kRightEyeInner, face::kRightEyeOuter);
  iris(face::kLeftIrisCenter, face::kLeftEyeInner, face::kLeftEyeOuter);
}

}  // namespace

std::array<Quat, kHumanoidBoneCount> world_rotations(const HumanoidPose& pose) {
  std::array<Quat, kHumanoidBoneCount> world{};
  for (std::size_t i = 0; i < kHumanoidBoneCount; ++i) {
    const auto parent = parent_bone(static_cast<H>(i));
    world[i] = parent ? world[index_of(*parent)] * pose.rotations[i] : pose.rotations[i];
  }
  return world;
}

MotionFrame synthetic_frame(const Skeleton& skeleton, const HumanoidPose& pose, Part seen,
                            double time_seconds) {
  const Body body{forward_kinematics(skeleton, pose), world_rotations(pose)};
  MotionFrame frame;
  frame.time_seconds = time_seconds;
  frame.y_scale = kYScale;
  fill_pose(body, seen, frame.pose);
  if (has(seen, Part::left_hand)) fill_hand(body, 0, frame.left_hand);
  if (has(seen, Part::right_hand)) fill_hand(body, 1, frame.right_hand);
  if (has(seen, Part::face)) fill_face(body, frame.face);
  return frame;
}

}  // namespace orvane::avatar::test
