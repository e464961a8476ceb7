#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "orvane/protocol/motion_messages.h"

namespace orvane::avatar {

using protocol::MotionAddress;

std::string_view address_text(MotionAddress address);  // "/MP/POSEFULL"

// A datagram that is not one message of the motion stream in a form either road sends; the
// message says what is wrong and where.
class MotionMessageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct MotionMessage {
  MotionAddress address = MotionAddress::aux;
  // The float arguments, or the floats of the one blob; empty for a message with no arguments.
  std::vector<float> values;
};

// Decodes one datagram strictly: a single OSC 1.0 message (bundles are refused) to one of the
// six addresses, with the argument types that address takes: "/MP/AUX" one float; "/MP/FACELM"
// one blob, float arguments or none; "/MP/BS" one blob; "/MP/POSEFULL", "/MP/LH", "/MP/RH" one
// blob or none. Blob bytes are little-endian float32. Reuses `message`'s storage; throws
// MotionMessageError and leaves `message` unspecified when the datagram is refused.
void decode_motion_message(std::span<const std::byte> datagram, MotionMessage& message);

}  // namespace orvane::avatar
