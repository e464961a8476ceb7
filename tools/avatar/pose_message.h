#pragma once

#include "orvane/avatar/humanoid.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace orvane::tools {

// One solved frame as the viewer page receives it over the WebSocket: a binary message,
// little-endian, laid out in the tool's README ("Seeing your avatar").
inline constexpr std::uint16_t kPoseMessageVersion = 1;
inline constexpr std::size_t kPoseMessageBytes = 12 + 3 * 4 + avatar::kHumanoidBoneCount * 4 * 4 +
                                                 avatar::kExpressionCount * 4 +
                                                 avatar::kHumanoidBoneCount;

// Which parts of the person the frame's pose was solved from.
enum PosePart : std::uint16_t {
  kPartBody = 1U << 0U,
  kPartLeftHand = 1U << 1U,
  kPartRightHand = 1U << 2U,
  kPartFace = 1U << 3U,
  kPartExpressions = 1U << 4U,
};

using PoseMessage = std::array<std::byte, kPoseMessageBytes>;

std::uint16_t tracked_parts(const avatar::HumanoidPose& pose);
PoseMessage encode_pose_message(const avatar::HumanoidPose& pose, std::uint32_t frame_number);

}  // namespace orvane::tools
