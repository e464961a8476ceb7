#pragma once

#include "orvane/avatar/humanoid.h"
#include "orvane/avatar/skeleton.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace orvane::avatar {

// The expression names sent in "/VMC/Ext/Blend/Val". VMC receivers expect VRM 0.x blend shape
// preset names ("Joy", "A", "Blink_L"); VRM 1.0 names ("happy", "aa", "blinkLeft") are an option.
enum class ExpressionNames : std::uint8_t { vrm0, vrm1 };

// The fourth value of "/VMC/Ext/OK" (VMC protocol 2.7).
enum class TrackingStatus : std::uint8_t { bad = 0, ok = 1 };

std::string_view vmc_expression_name(Expression expression, ExpressionNames names);

// glTF (right-handed) to Unity (left-handed): the X axis is mirrored, so a position's x and a
// rotation's axis components y and z change sign.
Vec3 unity_position(const Vec3& position);
Quat unity_rotation(const Quat& rotation);

// The largest datagram sent: an Ethernet frame's payload, so no datagram is fragmented on the
// way and a receiver's usual 1,500- or 2,048-byte read buffer takes each one whole.
inline constexpr std::size_t kMaxVmcDatagramBytes = 1500;

// Writes one frame as OSC bundles of VMC protocol 2.7 messages, for a receiver (a
// "Marionette") to pose its avatar. The messages, in this order, fill as many bundles as they
// need, each whole message in one bundle of at most the datagram limit:
//   /VMC/Ext/OK 1 3 0 status       loaded, calibrated, normal calibration mode, tracking status
//   /VMC/Ext/T time                seconds
//   /VMC/Ext/Root/Pos "root" 0 0 0 0 0 0 1
//   /VMC/Ext/Bone/Pos name px py pz qx qy qz qw    for every humanoid bone, parents first:
//       Unity bone name, local position (the skeleton's offset; the hips add the pose's
//       position) and local rotation, in Unity's coordinates
//   /VMC/Ext/Blend/Val name value  for every expression, then, when the pose has them, every
//       raw blendshape under its face model name
//   /VMC/Ext/Blend/Apply
// The first bundle starts with the status, time and root; Apply ends the last one, after every
// Blend/Val. The writer keeps its buffers, so writing a frame allocates nothing once warmed up.
class VmcBundleWriter {
 public:
  explicit VmcBundleWriter(ExpressionNames names = ExpressionNames::vrm0) : names_(names) {}

  // The frame's datagrams, one bundle each, in sending order; valid until the next call.
  std::span<const std::span<const std::byte>> write(const HumanoidPose& pose,
                                                    const Skeleton& skeleton, double time_seconds,
                                                    TrackingStatus status);

 private:
  ExpressionNames names_;
  std::vector<std::byte> bytes_;
  std::vector<std::size_t> bundle_ends_;
  std::vector<std::span<const std::byte>> datagrams_;
};

}  // namespace orvane::avatar
