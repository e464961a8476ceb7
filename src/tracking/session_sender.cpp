/*
 * Sends one payload to the current motion target and then tells the optional observer. A missing
 * target or a failed send throws, so the observer hears of successful sends alone.
 */
#include "orvane/tracking/session_sender.h"

#include <stdexcept>
#include <string>

namespace orvane::tracking {
namespace {

// The returned shared pointer keeps the sender alive for the whole send, even if the slot is given
// another one meanwhile.
std::shared_ptr<const protocol::MotionSender> current(const protocol::MotionSenderSlot& client) {
  auto sender = client.get();
  if (!sender) throw std::runtime_error("no motion target has been set");
  return sender;
}

void check_sent(const protocol::SendResult& result, std::string_view address) {
  if (!result.ok())
    throw protocol::SendError("send of " + std::string(address) + " failed: " + result.error());
}

}  // namespace

void SessionSender::send(std::string_view function_name, std::string_view address,
                         const std::vector<float>& payload, int64_t frame_timestamp_ms) const {
  const auto sender = current(client_);
  // An empty vector still produces a message, through send_empty, rather than being skipped.
  check_sent(payload.empty() ? sender->send_empty(address) : sender->send_blob(address, payload),
             address);
  if (observer_) observer_->message_sent(function_name, address, frame_timestamp_ms);
}

void SessionSender::send(std::string_view function_name, std::string_view address, float value,
                         int64_t frame_timestamp_ms) const {
  check_sent(current(client_)->send(address, value), address);
  if (observer_) observer_->message_sent(function_name, address, frame_timestamp_ms);
}

}  // namespace orvane::tracking
