#pragma once

#include "orvane/avatar/frame_assembler.h"
#include "orvane/avatar/motion_message.h"
#include "orvane/avatar/udp_endpoint.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace orvane::avatar {

struct StreamCounts {
  std::uint64_t datagrams = 0;
  std::uint64_t refused = 0;  // malformed datagrams, skipped
  std::uint64_t frames = 0;
  std::string last_refusal;  // why the latest refused datagram was skipped
};

// Listens for the motion stream on one UDP endpoint and turns its datagrams into frames.
class MotionStreamReader {
 public:
  // Throws UdpError when the endpoint cannot be listened on.
  MotionStreamReader(const UdpEndpoint& endpoint, AssemblyOptions options = {});

  // Waits at most `timeout` for the next frame. Nothing when none completed in that time or a
  // signal interrupted the wait. The frame stays valid until the next call.
  const MotionFrame* next_frame(std::chrono::milliseconds timeout);

  const StreamCounts& counts() const { return counts_; }
  const UdpEndpoint& endpoint() const { return socket_.endpoint(); }

 private:
  using Clock = std::chrono::steady_clock;
  double seconds(Clock::time_point time) const;
  const MotionFrame* take(std::span<const std::byte> datagram, double now_seconds);
  const MotionFrame* counted(const MotionFrame* frame);
  void refuse(std::span<const std::byte> datagram, const std::string& reason);

  UdpSocket socket_;
  FrameAssembler assembler_;
  MotionMessage message_;
  std::vector<std::byte> buffer_;
  Clock::time_point start_;
  StreamCounts counts_;
};

}  // namespace orvane::avatar
