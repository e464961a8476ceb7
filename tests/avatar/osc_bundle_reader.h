#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace orvane::avatar::test {

// A VMC bundle taken apart straight from the OSC 1.0 format, independently of the writer.
using OscValue = std::variant<std::int32_t, float, std::string>;

struct OscElement {
  std::string address;
  std::string type_tags;  // without the leading ','
  std::vector<OscValue> values;
};

class OscBundleReader {
 public:
  explicit OscBundleReader(std::span<const std::byte> bytes) : bytes_(bytes) {}

  std::vector<OscElement> elements() {
    if (text() != "#bundle") throw std::runtime_error("not an OSC bundle");
    time_tag = std::uint64_t(word()) << 32 | word();
    std::vector<OscElement> elements;
    while (at_ < bytes_.size()) {
      const std::uint32_t size = word();
      const std::size_t end = at_ + size;
      if (size % 4 != 0 || end > bytes_.size()) throw std::runtime_error("bad element size");
      OscElement element;
      element.address = text();
      const std::string tags = text();
      if (tags.empty() || tags[0] != ',') throw std::runtime_error("no type tags");
      element.type_tags = tags.substr(1);
      for (char tag : element.type_tags) {
        if (tag == 'i')
          element.values.emplace_back(static_cast<std::int32_t>(word()));
        else if (tag == 'f')
          element.values.emplace_back(as_float(word()));
        else if (tag == 's')
          element.values.emplace_back(text());
        else
          throw std::runtime_error("unexpected type tag");
      }
      if (at_ != end) throw std::runtime_error("element size does not match its content");
      elements.push_back(std::move(element));
    }
    return elements;
  }

  std::uint64_t time_tag = 0;

 private:
  std::uint32_t word() {
    if (at_ + 4 > bytes_.size()) throw std::runtime_error("runs past the end");
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = value << 8 | std::to_integer<std::uint32_t>(bytes_[at_++]);
    return value;
  }

  static float as_float(std::uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
  }

  // A string, its zero and zero padding up to a multiple of 4.
  std::string text() {
    std::string out;
    while (at_ < bytes_.size() && bytes_[at_] != std::byte{0})
      out.push_back(static_cast<char>(bytes_[at_++]));
    const std::size_t end = (at_ / 4 + 1) * 4;
    for (; at_ < end; ++at_)
      if (at_ >= bytes_.size() || bytes_[at_] != std::byte{0})
        throw std::runtime_error("bad string padding");
    return out;
  }

  std::span<const std::byte> bytes_;
  std::size_t at_ = 0;
};

}  // namespace orvane::avatar::test
