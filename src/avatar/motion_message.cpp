#include "orvane/avatar/motion_message.h"

#include <array>
#include <bit>
#include <cstring>
#include <optional>
#include <string>

namespace orvane::avatar {
namespace {

std::optional<MotionAddress> find_address(std::string_view text) {
  for (const protocol::MotionMessageForm& form : protocol::kMotionMessages)
    if (form.path == text) return form.address;
  return std::nullopt;
}

// The argument forms an address takes.
enum class Form : std::uint8_t { none, one_float, one_blob, floats };

bool allowed(MotionAddress address, Form form) {
  switch (address) {
    case MotionAddress::aux:
    case MotionAddress::mirrored:
      return form == Form::one_float;
    case MotionAddress::face:
      return form == Form::none || form == Form::one_blob || form == Form::floats ||
             form == Form::one_float;
    case MotionAddress::blendshapes:
      return form == Form::one_blob;
    case MotionAddress::pose:
    case MotionAddress::left_hand:
    case MotionAddress::right_hand:
      return form == Form::none || form == Form::one_blob;
  }
  return false;
}

// Reads the OSC 1.0 parts of one message; every read is checked against the datagram's end.
class Cursor {
 public:
  explicit Cursor(std::span<const std::byte> bytes) : bytes_(bytes) {}

  std::string_view string(const char* what) {
    const auto* begin = reinterpret_cast<const char*>(bytes_.data()) + at_;
    // An empty datagram's data may be null, which memchr must never be given.
    const void* zero = at_ < bytes_.size() ? std::memchr(begin, 0, bytes_.size() - at_) : nullptr;
    if (!zero) refuse(std::string(what) + " has no terminating zero byte");
    const auto length = static_cast<std::size_t>(static_cast<const char*>(zero) - begin);
    skip((length + 4) & ~std::size_t{3}, what);
    return {begin, length};
  }

  std::uint32_t big_endian_word(const char* what) {
    const std::byte* p = take(4, what);
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 |
           std::uint32_t(p[3]);
  }

  const std::byte* take(std::size_t size, const char* what) {
    const std::byte* p = bytes_.data() + at_;
    skip(size, what);
    return p;
  }

  bool at_end() const { return at_ == bytes_.size(); }
  std::size_t offset() const { return at_; }

  [[noreturn]] void refuse(const std::string& reason) const {
    throw MotionMessageError(reason + " (byte " + std::to_string(at_) + " of " +
                             std::to_string(bytes_.size()) + ")");
  }

 private:
  void skip(std::size_t size, const char* what) {
    if (size > bytes_.size() - at_) refuse(std::string(what) + " runs past the datagram's end");
    at_ += size;
  }

  std::span<const std::byte> bytes_;
  std::size_t at_ = 0;
};

float little_endian_float(const std::byte* p) {
  const std::uint32_t word = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 |
                             std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
  return std::bit_cast<float>(word);
}

}  // namespace

std::string_view address_text(MotionAddress address) { return protocol::address_path(address); }

void decode_motion_message(std::span<const std::byte> datagram, MotionMessage& message) {
  Cursor cursor(datagram);
  if (datagram.size() % 4 != 0)
    cursor.refuse("an OSC packet's size is a multiple of 4, this one has " +
                  std::to_string(datagram.size()) + " bytes");
  const std::string_view address = cursor.string("the address");
  if (address == "#bundle") cursor.refuse("an OSC bundle; the motion stream sends single messages");
  const std::optional<MotionAddress> known = find_address(address);
  if (!known) cursor.refuse("unknown address \"" + std::string(address) + "\"");
  message.address = *known;

  const std::string_view tags = cursor.string("the type tag string");
  if (tags.empty() || tags.front() != ',')
    cursor.refuse(std::string(address) + ": the type tag string does not start with ','");
  const std::string_view types = tags.substr(1);
  Form form = Form::floats;
  if (types.empty())
    form = Form::none;
  else if (types == "b")
    form = Form::one_blob;
  else if (types == "f")
    form = Form::one_float;
  else if (types.find_first_not_of('f') != std::string_view::npos)
    cursor.refuse(std::string(address) + ": type tags \"," + std::string(types) +
                  "\" are not floats or one blob");
  if (!allowed(*known, form))
    cursor.refuse(std::string(address) + " does not take the arguments \"," + std::string(types) +
                  "\"");

  message.values.clear();
  if (form == Form::one_blob) {
    const std::uint32_t size = cursor.big_endian_word("the blob's size");
    if (size == 0 || size % 4 != 0)
      cursor.refuse(std::string(address) + ": a blob of " + std::to_string(size) +
                    " bytes is not a list of float32 values");
    const std::byte* bytes = cursor.take(size, "the blob");
    message.values.resize(size / 4);
    for (std::size_t i = 0; i < message.values.size(); ++i)
      message.values[i] = little_endian_float(bytes + 4 * i);
  } else {
    message.values.resize(types.size());
    for (float& value : message.values)
      value = std::bit_cast<float>(cursor.big_endian_word("a float argument"));
  }
  if (!cursor.at_end()) cursor.refuse(std::string(address) + ": bytes left after the arguments");
}

}  // namespace orvane::avatar
