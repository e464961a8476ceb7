#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "orvane/protocol/motion_sender.h"
#include "orvane/tracking/session_observer.h"

namespace orvane::tracking {

// Sends a live session's messages through the current motion sender (replaced whole by
// Detector::setup_client) and tells the observer, when there is one, what went out.
class SessionSender {
 public:
  SessionSender(const protocol::MotionSenderSlot& client, SessionObserver* observer)
      : client_(client), observer_(observer) {}

  // A payload as one blob, or the message with no arguments when it is empty. Both throw
  // protocol::SendError naming the address when the send fails, std::runtime_error without a
  // motion sender.
  void send(std::string_view function_name, std::string_view address,
            const std::vector<float>& payload, int64_t frame_timestamp_ms) const;
  void send(std::string_view function_name, std::string_view address, float value,
            int64_t frame_timestamp_ms) const;

 private:
  const protocol::MotionSenderSlot& client_;
  SessionObserver* observer_;
};

}  // namespace orvane::tracking
