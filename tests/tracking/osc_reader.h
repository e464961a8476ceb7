#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace orvane::test {

// The parts of a received OSC datagram the tracking tests look at.
struct OscDatagram {
  std::string address;
  std::string type_tags;
  std::size_t size = 0;
  // Values of a single blob argument (little-endian floats), or of a single float argument.
  std::vector<float> values;
};

inline std::size_t padded4(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

inline OscDatagram read_osc(const std::vector<std::byte>& bytes) {
  OscDatagram d;
  d.size = bytes.size();
  const char* data = reinterpret_cast<const char*>(bytes.data());
  d.address = std::string(data);
  std::size_t offset = padded4(d.address.size() + 1);
  d.type_tags = std::string(data + offset);
  offset += padded4(d.type_tags.size() + 1);
  auto big_endian = [&](std::size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<uint8_t>(data[at + i]);
    return v;
  };
  if (d.type_tags == ",f") {
    const uint32_t bits = big_endian(offset);
    float value;
    std::memcpy(&value, &bits, 4);
    d.values.push_back(value);
  } else if (d.type_tags == ",b") {
    const uint32_t count = big_endian(offset) / 4;
    d.values.resize(count);
    std::memcpy(d.values.data(), data + offset + 4, count * 4);  // little-endian host
  }
  return d;
}

}  // namespace orvane::test
