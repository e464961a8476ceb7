/*
 * Sends OSC messages as UDP datagrams from one socket to a destination fixed in the constructor.
 * The public sends lead to encode_and_send, which fills the calling thread's buffer and passes it
 * to send_datagram. Encoding errors and socket errors both come back as a SendResult; only
 * send_or_throw turns them into an exception. After construction the members are only read, so
 * concurrent sends share the socket but no buffer.
 */
#include "orvane/protocol/motion_sender.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace orvane::protocol {
namespace {

std::string describe(const MotionTarget& target) {
  return target.address + ":" + std::to_string(target.port);
}

// Senders are shared by the landmarkers' threads; each thread encodes into storage of its own,
// kept from message to message.
std::vector<std::byte>& datagram_of_this_thread() {
  thread_local std::vector<std::byte> datagram;
  return datagram;
}

}  // namespace

// The port check comes before the narrowing cast, which would turn 65536 into 0. The socket is
// opened last because a throwing constructor runs no destructor: nothing after a successful open
// can throw and leave the descriptor open.
MotionSender::MotionSender(MotionTarget target) : target_(std::move(target)) {
  if (target_.port < 1 || target_.port > 65535)
    throw InvalidTarget("port " + std::to_string(target_.port) + " is outside 1..65535");
  destination_.sin_family = AF_INET;
  destination_.sin_port = htons(static_cast<uint16_t>(target_.port));
  // inet_pton accepts only the full dotted form, so "1.2.3" or a host name is refused here.
  if (inet_pton(AF_INET, target_.address.c_str(), &destination_.sin_addr) != 1)
    throw InvalidTarget("\"" + target_.address + "\" is not an IPv4 address in dotted form");
  socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (socket_ < 0)
    throw InvalidTarget("cannot open a UDP socket for " + describe(target_) + ": " +
                        std::strerror(errno));
}

MotionSender::~MotionSender() {
  if (socket_ >= 0) ::close(socket_);
}

template <typename Encode>
SendResult MotionSender::encode_and_send(std::string_view address, Encode encode) const {
  // The buffer holds this message until the send is over: sendto has taken the bytes by the time
  // it returns, and the next encode on this thread overwrites them.
  std::vector<std::byte>& datagram = datagram_of_this_thread();
  try {
    encode(datagram);
  } catch (const std::exception& e) {
    return SendResult::failure(e.what());
  }
  return send_datagram(address, datagram);
}

SendResult MotionSender::send(std::string_view address, std::span<const Argument> arguments) const {
  return encode_and_send(address, [&](std::vector<std::byte>& datagram) {
    encode_message(address, arguments, datagram);
  });
}

SendResult MotionSender::send(std::string_view address, float value) const {
  const Argument argument = value;
  return send(address, std::span(&argument, 1));
}

SendResult MotionSender::send_blob(std::string_view address, std::span<const float> values) const {
  // The blob encoder throws on an empty list, so no values means a message with no arguments
  // instead of a failure.
  if (values.empty()) return send_empty(address);
  return encode_and_send(address, [&](std::vector<std::byte>& datagram) {
    encode_float_blob_message(address, values, datagram);
  });
}

SendResult MotionSender::send_empty(std::string_view address) const {
  return send(address, std::span<const Argument>{});
}

void MotionSender::send_or_throw(std::string_view address,
                                 std::span<const Argument> arguments) const {
  if (SendResult result = send(address, arguments); !result.ok()) throw SendError(result.error());
}

SendResult MotionSender::send_datagram(std::string_view address,
                                       std::span<const std::byte> datagram) const {
  // A full count means the kernel accepted the datagram, not that anyone received it.
  const ssize_t sent =
      ::sendto(socket_, datagram.data(), datagram.size(), 0,
               reinterpret_cast<const sockaddr*>(&destination_), sizeof(destination_));
  // Tested before the cast below, where -1 would become a huge size and be reported as a short
  // send.
  if (sent < 0)
    return SendResult::failure("sending " + std::string(address) + " to " + describe(target_) +
                               " failed: " + std::strerror(errno));
  if (static_cast<std::size_t>(sent) != datagram.size())
    return SendResult::failure("sending " + std::string(address) + " to " + describe(target_) +
                               " was cut short");
  return SendResult::success();
}

}  // namespace orvane::protocol
