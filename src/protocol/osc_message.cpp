/*
 * Builds OSC datagrams with liblo: check the address, create a message, add the arguments, then
 * serialise into the caller's vector. encode_message takes mixed arguments, while
 * encode_float_blob_message goes straight from a span to one blob; both share new_float_blob and
 * serialise. The liblo handles sit in unique_ptrs, so an exception at a later step still frees
 * them. An empty blob is refused with std::invalid_argument before liblo sees it.
 */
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

// Bytes above 127 are refused whether char is signed or not: signed, they are negative and meet c
// <= ' '; unsigned, they meet c >= 127. A NUL is refused too, so the c_str() in serialise cannot
// cut the path short.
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

// Little-endian floats as liblo blob bytes: on a little-endian machine the values as they are.
BlobPtr new_float_blob(std::span<const float> values) {
  const auto size = static_cast<int32_t>(values.size() * sizeof(float));
  BlobPtr blob;
  if constexpr (std::endian::native == std::endian::little) {
    blob.reset(lo_blob_new(size, values.data()));
  } else {
    // lo_blob_new copies the bytes, so this local buffer may go when the block ends.
    const std::vector<std::byte> bytes = pack_float_blob(values);
    blob.reset(lo_blob_new(size, bytes.data()));
  }
  if (!blob) throw std::bad_alloc();
  return blob;
}

// The path is NUL-terminated in a string kept per thread, so the usual short addresses and the
// datagram's storage are reused from message to message.
void serialise(const MessagePtr& message, std::string_view address,
               std::vector<std::byte>& datagram) {
  thread_local std::string path;
  path.assign(address);
  // The buffer must have its full size before lo_message_serialise writes into it. For example, 52
  // floats to "/MP/BS" take 8 bytes of padded path, 4 of type tags, 4 of blob size and 208 of
  // values, 224 in all.
  std::size_t length = lo_message_length(message.get(), path.c_str());
  datagram.resize(length);
  if (!lo_message_serialise(message.get(), path.c_str(), datagram.data(), &length))
    throw std::runtime_error("liblo could not serialise the message to " + path);
  datagram.resize(length);
}

}  // namespace

std::vector<std::byte> pack_float_blob(std::span<const float> values) {
  std::vector<std::byte> bytes(values.size() * sizeof(float));
  if constexpr (std::endian::native == std::endian::little) {
    if (!values.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
  } else {
    // Least significant byte first, whatever the machine's order: 1.0F is the word 0x3F800000 and
    // becomes 00 00 80 3F.
    for (std::size_t i = 0; i < values.size(); ++i) {
      const auto word = std::bit_cast<std::uint32_t>(values[i]);
      for (int b = 0; b < 4; ++b) bytes[i * 4 + b] = std::byte((word >> (8 * b)) & 0xFF);
    }
  }
  return bytes;
}

std::vector<std::byte> encode_message(std::string_view address,
                                      std::span<const Argument> arguments) {
  std::vector<std::byte> datagram;
  encode_message(address, arguments, datagram);
  return datagram;
}

void encode_message(std::string_view address, std::span<const Argument> arguments,
                    std::vector<std::byte>& datagram) {
  check_address(address);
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
      throw std::invalid_argument("empty float blob in a message to " + std::string(address));
    // When the vector grows it moves the BlobPtr, not the lo_blob behind it, so pointers already
    // handed to liblo stay valid.
    blobs.push_back(new_float_blob(blob.values));
    lo_message_add_blob(message.get(), blobs.back().get());
  }
  serialise(message, address, datagram);
}

void encode_float_blob_message(std::string_view address, std::span<const float> values,
                               std::vector<std::byte>& datagram) {
  check_address(address);
  if (values.empty())
    throw std::invalid_argument("empty float blob in a message to " + std::string(address));
  MessagePtr message(lo_message_new());
  if (!message) throw std::bad_alloc();
  const BlobPtr blob = new_float_blob(values);
  lo_message_add_blob(message.get(), blob.get());
  serialise(message, address, datagram);
}

}  // namespace orvane::protocol
