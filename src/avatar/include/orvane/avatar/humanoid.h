#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// The VRM 1.0 humanoid that the avatar side drives. Coordinates follow glTF/VRM 1.0 (see the
// library README): right-handed, +Y up, the character faces +Z, metres.
namespace orvane::avatar {

struct Vec3 {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
};

// Unit quaternion, x, y, z vector part and w scalar part; identity = rest.
struct Quat {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
  double w = 1.0;
};

// Every bone the solver drives, parents before children.
enum class HumanoidBone : std::uint8_t {
  hips,
  spine,
  chest,
  upperChest,
  neck,
  head,
  leftEye,
  rightEye,
  leftShoulder,
  leftUpperArm,
  leftLowerArm,
  leftHand,
  rightShoulder,
  rightUpperArm,
  rightLowerArm,
  rightHand,
  leftUpperLeg,
  leftLowerLeg,
  leftFoot,
  rightUpperLeg,
  rightLowerLeg,
  rightFoot,
  leftThumbMetacarpal,
  leftThumbProximal,
  leftThumbDistal,
  leftIndexProximal,
  leftIndexIntermediate,
  leftIndexDistal,
  leftMiddleProximal,
  leftMiddleIntermediate,
  leftMiddleDistal,
  leftRingProximal,
  leftRingIntermediate,
  leftRingDistal,
  leftLittleProximal,
  leftLittleIntermediate,
  leftLittleDistal,
  rightThumbMetacarpal,
  rightThumbProximal,
  rightThumbDistal,
  rightIndexProximal,
  rightIndexIntermediate,
  rightIndexDistal,
  rightMiddleProximal,
  rightMiddleIntermediate,
  rightMiddleDistal,
  rightRingProximal,
  rightRingIntermediate,
  rightRingDistal,
  rightLittleProximal,
  rightLittleIntermediate,
  rightLittleDistal,
};
inline constexpr std::size_t kHumanoidBoneCount = 52;

// VRM 1.0 preset expressions.
enum class Expression : std::uint8_t {
  happy,
  angry,
  sad,
  relaxed,
  surprised,
  aa,
  ih,
  ou,
  ee,
  oh,
  blink,
  blinkLeft,
  blinkRight,
  lookUp,
  lookDown,
  lookLeft,
  lookRight,
  neutral,
};
inline constexpr std::size_t kExpressionCount = 18;

// Number of blendshape scores the face model reports.
inline constexpr std::size_t kBlendshapeCount = 52;

// The VRM 1.0 name ("leftUpperArm"), the Unity humanoid name used by VMC receivers
// ("LeftUpperArm"; VRM's thumb metacarpal/proximal/distal are Unity's thumb
// proximal/intermediate/distal), and the bone's parent (hips has none).
std::string_view vrm_bone_name(HumanoidBone bone);
std::string_view unity_bone_name(HumanoidBone bone);
std::optional<HumanoidBone> parent_bone(HumanoidBone bone);
std::string_view expression_name(Expression expression);  // "blinkLeft"
// MediaPipe's category names in model order ("_neutral", "browDownLeft", ...).
std::string_view blendshape_name(std::size_t index);

// One point as the motion stream carries it.
struct Point3 {
  float x = 0.0F;
  float y = 0.0F;
  float z = 0.0F;
};

// One frame of the motion stream, in the units the stream uses (see the protocol): pose image
// landmarks normalized to the frame, pose and hand world landmarks in metres, face landmarks as
// sent (x, -y * y_scale, z: frame widths, y up). Fixed-size so a frame costs no allocation.
struct PoseLandmarks {
  bool present = false;
  std::array<Point3, 33> image{};
  std::array<Point3, 33> world{};
  // The live stream carries no visibility; a frame without it counts every landmark as seen.
  bool has_visibility = false;
  std::array<float, 33> visibility{};
};

struct HandLandmarks {
  bool present = false;
  std::array<Point3, 21> image{};
  std::array<Point3, 21> world{};
};

struct FaceLandmarks {
  bool present = false;
  std::array<Point3, 478> points{};
  bool has_blendshapes = false;
  std::array<float, kBlendshapeCount> blendshapes{};
};

// Whether the picture the landmarks were found in was flipped left/right, as the window's
// webcam is by default (a selfie view), or is as the camera or the video file saw it. The
// landmarkers label sides as they see them, so in a mirrored picture the pose's RIGHT_*
// landmarks are the person's left side.
enum class PictureView : std::uint8_t { mirrored, camera };

struct MotionFrame {
  double time_seconds = 0.0;  // for smoothing and hold times; must not go backwards
  double y_scale = 0.5625;    // frame height / width
  PictureView view = PictureView::mirrored;
  PoseLandmarks pose;
  HandLandmarks left_hand;   // the stream's "/MP/LH"
  HandLandmarks right_hand;  // the stream's "/MP/RH"
  FaceLandmarks face;
};

// Where each bone comes from this frame.
enum class BoneSource : std::uint8_t {
  rest,     // never seen, or eased back to rest
  tracked,  // solved from this frame's landmarks
  held,     // not seen this frame: last confident rotation, easing to rest after the hold
};

// The solved humanoid for one frame: local rotations relative to the VRM rest (T-)pose, each
// in its parent's frame; since the normalized rest pose has identity rotations everywhere, a
// bone's world rotation is the product of its ancestors' local rotations and its own.
struct HumanoidPose {
  Vec3 hips_position{};  // metres, relative to the hips' rest position
  std::array<Quat, kHumanoidBoneCount> rotations{};
  std::array<BoneSource, kHumanoidBoneCount> sources{};
  std::array<float, kExpressionCount> expressions{};  // 0..1
  bool has_blendshapes = false;
  std::array<float, kBlendshapeCount> blendshapes{};  // raw scores, passed through
};

inline constexpr std::size_t index_of(HumanoidBone bone) { return static_cast<std::size_t>(bone); }
inline constexpr std::size_t index_of(Expression expression) {
  return static_cast<std::size_t>(expression);
}

}  // namespace orvane::avatar
