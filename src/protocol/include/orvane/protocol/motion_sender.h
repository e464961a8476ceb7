#pragma once

#include "orvane/protocol/osc_message.h"

#include <netinet/in.h>

#include <atomic>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orvane::protocol {

// Where the motion stream goes: an IPv4 address in dotted form and a UDP port.
struct MotionTarget {
  std::string address = "127.0.0.1";
  int port = 39540;
};

// A target that is not a usable IPv4 address or whose port lies outside 1..65535.
class InvalidTarget : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// A send that did not go out; thrown only by MotionSender::send_or_throw.
class SendError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Outcome of one send. Failures are values so that no thread has to catch them.
class [[nodiscard]] SendResult {
 public:
  static SendResult success() { return SendResult(""); }
  static SendResult failure(std::string message) { return SendResult(std::move(message)); }
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

 private:
  explicit SendResult(std::string error) : error_(std::move(error)) {}
  std::string error_;
};

// An OSC-over-UDP client bound to one motion target. It owns one UDP socket and turns each send
// into exactly one datagram. Immutable once made, so one instance may be used from any number
// of threads at once; a new target means a new sender.
class MotionSender {
 public:
  // Throws InvalidTarget when the address or port cannot be used.
  explicit MotionSender(MotionTarget target);
  ~MotionSender();
  MotionSender(const MotionSender&) = delete;
  MotionSender& operator=(const MotionSender&) = delete;

  const MotionTarget& target() const { return target_; }

  // One message with one argument per element, in order; an empty list sends no arguments.
  SendResult send(std::string_view address, std::span<const Argument> arguments) const;
  // A message with a single float argument.
  SendResult send(std::string_view address, float value) const;
  // A message with one float blob of `values`.
  SendResult send_blob(std::string_view address, std::span<const float> values) const;
  // A message with no arguments.
  SendResult send_empty(std::string_view address) const;

  // As send(), but a failure becomes a SendError naming the address and target.
  void send_or_throw(std::string_view address, std::span<const Argument> arguments) const;

 private:
  // Encodes into this thread's datagram buffer and sends it; a failure to encode is the send's.
  template <typename Encode>
  SendResult encode_and_send(std::string_view address, Encode encode) const;
  SendResult send_datagram(std::string_view address, std::span<const std::byte> datagram) const;

  MotionTarget target_;
  int socket_ = -1;
  sockaddr_in destination_{};
};

// The current motion sender of a road, replaced whole while other threads send. A thread that
// has taken a sender finishes its send on it; the old sender lives until no send holds it.
class MotionSenderSlot {
 public:
  std::shared_ptr<const MotionSender> get() const { return sender_.load(); }
  void replace(std::shared_ptr<const MotionSender> sender) { sender_.store(std::move(sender)); }

 private:
  std::atomic<std::shared_ptr<const MotionSender>> sender_;
};

}  // namespace orvane::protocol
