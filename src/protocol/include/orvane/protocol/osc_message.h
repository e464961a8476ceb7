#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace orvane::protocol {

// A float blob: values travel as little-endian 32-bit floats inside one OSC blob.
struct FloatBlob {
  std::vector<float> values;
};

// One OSC argument: a float (type tag f) or a float blob (type tag b). Nothing else is ever sent.
using Argument = std::variant<float, FloatBlob>;

// The exact datagram of one OSC 1.0 message. An empty argument list gives a message whose type
// tag string is "," alone. Throws std::invalid_argument for an address that OSC cannot carry.
std::vector<std::byte> encode_message(std::string_view address,
                                      std::span<const Argument> arguments);

// As encode_message, into `datagram`, whose storage serves message after message.
void encode_message(std::string_view address, std::span<const Argument> arguments,
                    std::vector<std::byte>& datagram);

// The datagram of a message with one float blob of `values` (not empty), into `datagram`: the
// same bytes as encode_message with a FloatBlob, without copying the values first.
void encode_float_blob_message(std::string_view address, std::span<const float> values,
                               std::vector<std::byte>& datagram);

// The little-endian float32 bytes of a float blob, as they appear inside the message.
std::vector<std::byte> pack_float_blob(std::span<const float> values);

}  // namespace orvane::protocol
