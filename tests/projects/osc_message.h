#pragma once

#include "udp_receiver.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <variant>
#include <vector>

namespace orvane::projects::test {

using orvane::test::UdpReceiver;

// One OSC message taken apart independently of the encoder under test.
struct OscMessage {
  std::string address;
  std::string type_tags;
  std::vector<std::variant<float, std::vector<float>>> arguments;
  std::size_t size = 0;
};

inline std::uint32_t big_endian_u32(const std::byte* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 |
         std::uint32_t(p[3]);
}

inline std::string osc_string(const std::vector<std::byte>& data, std::size_t& pos) {
  std::string text;
  while (pos < data.size() && data[pos] != std::byte{0}) text.push_back(char(data[pos++]));
  std::size_t end = (pos / 4 + 1) * 4;
  for (; pos < end; ++pos)
    if (pos >= data.size() || data[pos] != std::byte{0})
      throw std::runtime_error("bad OSC string padding");
  return text;
}

inline OscMessage decode_osc(const std::vector<std::byte>& data) {
  OscMessage message;
  message.size = data.size();
  std::size_t pos = 0;
  message.address = osc_string(data, pos);
  message.type_tags = osc_string(data, pos);
  for (char tag : message.type_tags.substr(1)) {
    if (tag == 'f') {
      std::uint32_t bits = big_endian_u32(&data.at(pos + 3) - 3);
      float value;
      std::memcpy(&value, &bits, 4);
      message.arguments.emplace_back(value);
      pos += 4;
    } else if (tag == 'b') {
      std::uint32_t bytes = big_endian_u32(&data.at(pos + 3) - 3);
      pos += 4;
      std::vector<float> values(bytes / 4);
      // Little-endian floats inside the blob; this machine is little-endian too.
      std::memcpy(values.data(), &data.at(pos + bytes - 1) - (bytes - 1), bytes);
      message.arguments.emplace_back(std::move(values));
      pos += (bytes + 3) / 4 * 4;
    } else {
      throw std::runtime_error("unexpected OSC type tag");
    }
  }
  if (pos != data.size()) throw std::runtime_error("bytes after the OSC arguments");
  return message;
}

}  // namespace orvane::projects::test
