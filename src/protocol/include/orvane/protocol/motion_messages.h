#pragma once

// The motion stream's wire contract: every address, what each road sends to it, and from which
// thread. Live tracking, playback and the avatar side all take their addresses from here;
// docs/motion_stream.md shows the same table (a test compares the two).

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace orvane::protocol {

enum class MotionAddress : std::uint8_t {
  aux,
  face,
  blendshapes,
  pose,
  left_hand,
  right_hand,
  mirrored
};

inline constexpr const char* kAuxAddress = "/MP/AUX";
inline constexpr const char* kFaceAddress = "/MP/FACELM";
inline constexpr const char* kBlendshapesAddress = "/MP/BS";
inline constexpr const char* kPoseAddress = "/MP/POSEFULL";
inline constexpr const char* kLeftHandAddress = "/MP/LH";
inline constexpr const char* kRightHandAddress = "/MP/RH";
// Not one of the landmark messages: tells the avatar side which way the live picture faced, so
// that the person's right drives the avatar's right whatever the flip.
inline constexpr const char* kMirroredAddress = "/Orvane/Mirrored";

// Whether a live picture was flipped before detection. A single flip (left/right, or up/down
// alone) mirrors it; both flips together only turn it.
enum class PictureFlip : std::uint8_t { none, mirrored };
inline constexpr float mirrored_value(PictureFlip flip) {
  return flip == PictureFlip::mirrored ? 1.0F : 0.0F;
}

// Float values per message (float32, little-endian in blobs).
inline constexpr std::size_t kFaceValues = 1434;         // 478 landmarks x, y, z
inline constexpr std::size_t kBlendshapeValues = 52;     // MediaPipe's blendshape scores
inline constexpr std::size_t kLivePoseValues = 198;      // 33 image + 33 world landmarks x, y, z
inline constexpr std::size_t kPlaybackPoseValues = 231;  // the same, then 33 visibilities
inline constexpr std::size_t kHandValues = 126;          // 21 image + 21 world landmarks x, y, z

// One row of the contract. The payload texts are the ones docs/motion_stream.md shows.
struct MotionMessageForm {
  MotionAddress address;
  std::string_view path;
  std::string_view live_payload;
  std::string_view playback_payload;
  std::string_view live_thread;  // which thread of a live session sends it
};

// In the order playback sends a frame: "/MP/AUX", "/MP/FACELM", "/MP/BS", "/MP/POSEFULL",
// "/MP/LH", "/MP/RH". A live session sends "/Orvane/Mirrored" right before each "/MP/POSEFULL";
// playback never does, as video frames are never flipped. A live session sends each part when its
// landmarker answers, so parts of one camera frame arrive in any order; receivers take the latest
// of each. In particular the two hands come from two threads when they are tracked apart, and
// "/MP/LH" may follow "/MP/RH".
inline constexpr std::array<MotionMessageForm, 7> kMotionMessages{{
    {MotionAddress::aux, kAuxAddress, "1 float: y scale", "1 float: y scale", "face results"},
    {MotionAddress::face, kFaceAddress, "blob of 1434 floats", "1434 float arguments, or absent",
     "face results"},
    {MotionAddress::blendshapes, kBlendshapesAddress, "blob of 52 floats",
     "blob of 52 floats, or absent", "face results"},
    {MotionAddress::pose, kPoseAddress, "blob of 198 floats", "blob of 231 floats, or no arguments",
     "pose results"},
    {MotionAddress::left_hand, kLeftHandAddress, "blob of 126 floats, or no arguments",
     "blob of 126 floats, no arguments, or absent (a correction keeps the hand)",
     "hand results, or the frame loop when no hand is seen"},
    {MotionAddress::right_hand, kRightHandAddress, "blob of 126 floats, or no arguments",
     "blob of 126 floats, no arguments, or absent (a correction keeps the hand)",
     "hand results, or the frame loop when no hand is seen"},
    {MotionAddress::mirrored, kMirroredAddress, "1 float: 1 mirrored, 0 not", "absent",
     "pose results"},
}};

// Rows are indexed by their address.
constexpr bool rows_follow_the_enum() {
  for (std::size_t i = 0; i < kMotionMessages.size(); ++i)
    if (static_cast<std::size_t>(kMotionMessages[i].address) != i) return false;
  return true;
}
static_assert(rows_follow_the_enum());

constexpr std::string_view address_path(MotionAddress address) {
  return kMotionMessages[static_cast<std::size_t>(address)].path;
}

}  // namespace orvane::protocol
