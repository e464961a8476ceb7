#include "pose_message.h"

#include <bit>
#include <cstring>

namespace orvane::tools {
namespace {

using avatar::BoneSource;
using avatar::HumanoidBone;

constexpr std::array<std::byte, 4> kMagic{std::byte{'O'}, std::byte{'R'}, std::byte{'V'},
                                          std::byte{'P'}};

class LittleEndianWriter {
 public:
  explicit LittleEndianWriter(PoseMessage& message) : message_(message) {}

  void bytes(const std::byte* data, std::size_t count) {
    std::memcpy(message_.data() + offset_, data, count);
    offset_ += count;
  }
  template <typename Unsigned>
  void integer(Unsigned value) {
    for (std::size_t i = 0; i < sizeof(Unsigned); ++i)
      message_[offset_++] = static_cast<std::byte>((value >> (8U * i)) & 0xFFU);
  }
  void float32(double value) { integer(std::bit_cast<std::uint32_t>(static_cast<float>(value))); }
  std::size_t offset() const { return offset_; }

 private:
  PoseMessage& message_;
  std::size_t offset_ = 0;
};

bool tracked(const avatar::HumanoidPose& pose, HumanoidBone bone) {
  return pose.sources[avatar::index_of(bone)] == BoneSource::tracked;
}

}  // namespace

std::uint16_t tracked_parts(const avatar::HumanoidPose& pose) {
  std::uint16_t parts = 0;
  if (tracked(pose, HumanoidBone::spine)) parts |= kPartBody;
  if (tracked(pose, HumanoidBone::leftIndexProximal)) parts |= kPartLeftHand;
  if (tracked(pose, HumanoidBone::rightIndexProximal)) parts |= kPartRightHand;
  if (tracked(pose, HumanoidBone::head)) parts |= kPartFace;
  if (pose.has_blendshapes) parts |= kPartExpressions;
  return parts;
}

PoseMessage encode_pose_message(const avatar::HumanoidPose& pose, std::uint32_t frame_number) {
  PoseMessage message{};
  LittleEndianWriter out(message);
  out.bytes(kMagic.data(), kMagic.size());
  out.integer(kPoseMessageVersion);
  out.integer(tracked_parts(pose));
  out.integer(frame_number);
  out.float32(pose.hips_position.x);
  out.float32(pose.hips_position.y);
  out.float32(pose.hips_position.z);
  for (const avatar::Quat& q : pose.rotations) {
    out.float32(q.x);
    out.float32(q.y);
    out.float32(q.z);
    out.float32(q.w);
  }
  for (const float weight : pose.expressions) out.float32(weight);
  for (const BoneSource source : pose.sources) out.integer(static_cast<std::uint8_t>(source));
  return message;
}

}  // namespace orvane::tools
