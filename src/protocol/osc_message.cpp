#include "orvane/protocol/osc_message.h"

#include <lo/lo.h>

#include <bit>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

namespace orvane::protocol {
namespace {

struct MessageDeleter {
  void operator()(lo_message m) const { lo_message_free(m); }
};
struct BlobDeleter {
  void operator()(lo_blob b) const { lo_blob_free(b); }
};
using MessagePtr = std::unique_ptr<std::remove_pointer_t<lo_message>, MessageDeleter>;
using BlobPtr = std::unique_ptr<std::remove_pointer_t<lo_blob>, BlobDeleter>;

void check_address(std::string_view address) {
  if (address.empty() || address.front() != '/')
    throw std::invalid_argument("OSC address must start with '/': \"" + std::string(address) +
                                "\"");
  for (char c : address) {
    if (c <= ' ' || c >= 127 || c == '#')
      throw std::invalid_argument("OSC address holds a character OSC cannot carry: \"" +
                                  std::string(address) + "\"");
  }
}

}  // namespace

std::vector<std::byte> pack_float_blob(std::span<const float> values) {
  std::vector<std::byte> bytes(values.size() * sizeof(float));
  if constexpr (std::endian::native == std::endian::little) {
    if (!values.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
  } else {
    for (std::size_t i = 0; i < values.size(); ++i) {
      const auto word = std::bit_cast<std::uint32_t>(values[i]);
      for (int b = 0; b < 4; ++b) bytes[i * 4 + b] = std::byte((word >> (8 * b)) & 0xFF);
    }
  }
  return bytes;
}

std::vector<std::byte> encode_message(std::string_view address,
                                      std::span<const Argument> arguments) {
  check_address(address);
  const std::string path(address);
  MessagePtr message(lo_message_new());
  if (!message) throw std::bad_alloc();

  // liblo copies blob contents when the message is serialised, so the blobs must live until then.
  std::vector<BlobPtr> blobs;
  for (const Argument& argument : arguments) {
    if (const float* value = std::get_if<float>(&argument)) {
      lo_message_add_float(message.get(), *value);
      continue;
    }
    const auto& blob = std::get<FloatBlob>(argument);
    // liblo cannot carry an empty blob; an empty payload is sent as a message with no arguments.
    if (blob.values.empty())
      throw std::invalid_argument("empty float blob in a message to " + path);
    const std::vector<std::byte> bytes = pack_float_blob(blob.values);
    blobs.emplace_back(lo_blob_new(static_cast<int32_t>(bytes.size()), bytes.data()));
    if (!blobs.back()) throw std::bad_alloc();
    lo_message_add_blob(message.get(), blobs.back().get());
  }

  std::size_t length = lo_message_length(message.get(), path.c_str());
  std::vector<std::byte> datagram(length);
  if (!lo_message_serialise(message.get(), path.c_str(), datagram.data(), &length))
    throw std::runtime_error("liblo could not serialise the message to " + path);
  datagram.resize(length);
  return datagram;
}

}  // namespace orvane::protocol
