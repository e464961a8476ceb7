#include "vmc_sender.h"

#include "orvane/avatar/mirrored_pose.h"

namespace orvane::tools {

VmcSender::VmcSender(const avatar::UdpSocket& socket, const avatar::Skeleton& skeleton,
                     const VmcSenderOptions& options)
    : socket_(socket), skeleton_(skeleton), options_(options), writer_(options.expression_names) {}

void VmcSender::offer(const avatar::HumanoidPose& pose, double time_seconds,
                      avatar::TrackingStatus status, Clock::time_point now) {
  held_ = options_.mirror ? avatar::mirrored_pose(pose) : pose;
  held_time_ = time_seconds;
  held_status_ = status;
  holding_ = true;
  send_due(now);
}

void VmcSender::send_due(Clock::time_point now) {
  if (holding_ && (!turn_ || now >= *turn_)) send(now);
}

std::optional<VmcSender::Clock::time_point> VmcSender::next_due() const {
  if (!holding_) return std::nullopt;
  return turn_;
}

void VmcSender::send(Clock::time_point now) {
  holding_ = false;
  if (options_.rate) {
    // On a steady stream the turns keep to their grid; after a pause the next one counts from
    // now, so a burst never gets two frames through back to back.
    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(1.0 / *options_.rate));
    turn_ = turn_ && *turn_ + period > now ? *turn_ + period : now + period;
  }
  try {
    for (const auto datagram : writer_.write(held_, skeleton_, held_time_, held_status_))
      socket_.send(datagram);
    ++counts_.frames;
  } catch (const avatar::UdpError& error) {
    ++counts_.failed;
    counts_.last_failure = error.what();
  }
}

}  // namespace orvane::tools
