#pragma once

#include "orvane/avatar/humanoid.h"
#include "orvane/avatar/skeleton.h"
#include "orvane/avatar/udp_endpoint.h"
#include "orvane/avatar/vmc_bundle.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace orvane::tools {

struct VmcCounts {
  std::uint64_t frames = 0;
  std::uint64_t failed = 0;
  std::string last_failure;
};

struct VmcSenderOptions {
  avatar::ExpressionNames expression_names = avatar::ExpressionNames::vrm0;
  std::optional<double> rate;  // frames per second at most; none: every frame as it comes
  bool mirror = false;         // the pose's mirror image (mirrored_pose)
};

// Sends the solved poses to a VMC receiver, each frame as the writer's datagrams. With a rate,
// a frame waits for its turn and a newer one takes its place meanwhile, so the receiver gets
// the latest pose at most `rate` times a second and the rest are skipped.
class VmcSender {
 public:
  using Clock = std::chrono::steady_clock;

  VmcSender(const avatar::UdpSocket& socket, const avatar::Skeleton& skeleton,
            const VmcSenderOptions& options);

  // Sends the pose now or holds it for its turn.
  void offer(const avatar::HumanoidPose& pose, double time_seconds, avatar::TrackingStatus status,
             Clock::time_point now);
  // Sends the held pose if its turn has come.
  void send_due(Clock::time_point now);
  // When the held pose is due; none when nothing is held.
  std::optional<Clock::time_point> next_due() const;

  const VmcCounts& counts() const { return counts_; }

 private:
  void send(Clock::time_point now);

  const avatar::UdpSocket& socket_;
  const avatar::Skeleton& skeleton_;
  VmcSenderOptions options_;
  avatar::VmcBundleWriter writer_;
  avatar::HumanoidPose held_;
  double held_time_ = 0.0;
  avatar::TrackingStatus held_status_ = avatar::TrackingStatus::bad;
  bool holding_ = false;
  std::optional<Clock::time_point> turn_;  // when the next frame may go; none: at once
  VmcCounts counts_;
};

}  // namespace orvane::tools
