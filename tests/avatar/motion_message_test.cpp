/*
 * Checks the decoding of motion datagrams from two sides. Well-formed messages travel from the
 * project's sender over a loopback socket into the decoder and must come back with the same
 * address and bit-identical values. Malformed ones are built in memory, mostly by encoding a good
 * message and damaging one detail, and must be refused with a matching reason.
 */
#include "orvane/avatar/motion_message.h"
#include "orvane/protocol/motion_sender.h"
#include "udp_receiver.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

namespace orvane::avatar {
namespace {

using protocol::Argument;
using protocol::MotionSender;

// Values whose bytes differ at every position, so a swapped byte order shows.
std::vector<float> marked(std::size_t count, float start) {
  std::vector<float> values(count);
  // With a start of -1.5 the values run -1.5, -1.499, -1.498 and so on.
  for (std::size_t i = 0; i < count; ++i) values[i] = start + 0.001F * static_cast<float>(i);
  return values;
}

// Each value's bits, so values compare exactly; unlike memcmp, fine for empty lists, whose data
// may be null.
std::vector<std::uint32_t> bit_patterns(const std::vector<float>& values) {
  std::vector<std::uint32_t> bits;
  for (float value : values) bits.push_back(std::bit_cast<std::uint32_t>(value));
  return bits;
}

// How the values travel: as one blob argument, as one float argument per value, or as a message
// without arguments.
enum class Form : std::uint8_t { blob, floats, none };

// A case with Form::none needs a count of 0, since the decoded values are compared with a list of
// that length.
struct SentCase {
  const char* address;
  Form form;
  std::size_t count;
  MotionAddress expected;
};

class DecodeSentMessage : public testing::TestWithParam<SentCase> {};

// Each datagram goes through the project's own sender and a real UDP socket.
TEST_P(DecodeSentMessage, GivesTheValuesTheSenderSent) {
  const SentCase& c = GetParam();
  // The receiver comes first because the sender needs its port.
  test::UdpReceiver receiver;
  const MotionSender sender({"127.0.0.1", receiver.port()});
  const std::vector<float> values = marked(c.count, -1.5F);
  switch (c.form) {
    case Form::blob:
      ASSERT_TRUE(sender.send_blob(c.address, values).ok());
      break;
    case Form::floats: {
      const std::vector<Argument> arguments(values.begin(), values.end());
      ASSERT_TRUE(sender.send(c.address, arguments).ok());
      break;
    }
    case Form::none:
      ASSERT_TRUE(sender.send_empty(c.address).ok());
      break;
  }
  const auto datagram = receiver.receive();
  ASSERT_TRUE(datagram);

  MotionMessage message;
  message.values = {9.0F, 9.0F};  // storage from an earlier message is reused
  decode_motion_message(*datagram, message);
  EXPECT_EQ(message.address, c.expected);
  // Also checks the way back, from the decoded address to its text.
  EXPECT_EQ(address_text(message.address), c.address);
  ASSERT_EQ(message.values.size(), c.count);
  EXPECT_EQ(bit_patterns(message.values), bit_patterns(values));
}

// An address can occur in several forms: "/MP/FACELM" is sent as a blob, as 1434 separate floats
// and empty.
INSTANTIATE_TEST_SUITE_P(BothRoads, DecodeSentMessage,
                         testing::Values(
                             // Live.
                             SentCase{"/MP/POSEFULL", Form::blob, 198, MotionAddress::pose},
                             SentCase{"/MP/AUX", Form::floats, 1, MotionAddress::aux},
                             SentCase{"/MP/FACELM", Form::blob, 1434, MotionAddress::face},
                             SentCase{"/MP/FACELM", Form::none, 0, MotionAddress::face},
                             SentCase{"/MP/BS", Form::blob, 52, MotionAddress::blendshapes},
                             SentCase{"/MP/LH", Form::blob, 126, MotionAddress::left_hand},
                             SentCase{"/MP/RH", Form::none, 0, MotionAddress::right_hand},
                             // Playback.
                             SentCase{"/MP/FACELM", Form::floats, 1434, MotionAddress::face},
                             SentCase{"/MP/POSEFULL", Form::blob, 231, MotionAddress::pose},
                             SentCase{"/MP/POSEFULL", Form::none, 0, MotionAddress::pose},
                             SentCase{"/MP/RH", Form::blob, 126, MotionAddress::right_hand},
                             SentCase{"/MP/LH", Form::none, 0, MotionAddress::left_hand}));

// For text with zeros inside, the caller must pass a string_view with an explicit length; a bare
// literal would end at its first zero.
std::vector<std::byte> bytes(std::string_view text) {
  std::vector<std::byte> out(text.size());
  std::memcpy(out.data(), text.data(), text.size());
  return out;
}

// Encodes without a socket, so the bytes can be altered before decoding.
std::vector<std::byte> encoded(std::string_view address, std::vector<Argument> arguments) {
  return protocol::encode_message(address, arguments);
}

// The layout the cases below rely on: 16 bytes of padded address, 4 of type tags, 4 of blob size
// and 198 * 4 = 792 of data, 816 in all.
std::vector<std::byte> pose_datagram() {
  return encoded("/MP/POSEFULL", {protocol::FloatBlob{marked(198, 0.0F)}});
}

struct MalformedCase {
  const char* name;
  std::vector<std::byte> datagram;
  const char* reason;  // a part of the refusal's text
};

// Each case should break one rule and keep the others, so that the expected reason is the one
// reported.
std::vector<MalformedCase> malformed_cases() {
  std::vector<MalformedCase> cases;
  auto truncated = pose_datagram();
  // Dropping a whole float leaves 812 bytes, still a multiple of 4, so the refusal has to come
  // from the blob's declared size.
  truncated.resize(truncated.size() - 4);
  cases.push_back({"truncated blob", truncated, "runs past"});
  auto odd = pose_datagram();
  odd.pop_back();
  cases.push_back({"size not a multiple of 4", odd, "multiple of 4"});
  auto int_tag = pose_datagram();
  int_tag[17] = std::byte{'i'};  // "/MP/POSEFULL" and its padding, ',', then 'b'
  cases.push_back({"integer type tag", int_tag, "not floats or one blob"});
  // The type tags read "b" without the comma; the rest is a well-formed blob of 4 bytes.
  cases.push_back({"no comma", bytes(std::string_view("/MP/LH\0\0b\0\0\0\0\0\0\x04\0\0\0\0", 20)),
                   "does not start with ','"});
  cases.push_back({"wrong form for the address", encoded("/MP/AUX", {protocol::FloatBlob{{1}}}),
                   "does not take"});
  cases.push_back(
      {"floats where a blob belongs", encoded("/MP/LH", {1.0F, 2.0F}), "does not take"});
  auto blob_size = encoded("/MP/BS", {protocol::FloatBlob{marked(52, 0)}});
  // Sizes are big-endian, so byte 12, after 8 bytes of address and 4 of tags, is the highest: 208
  // becomes 0x7F0000D0.
  blob_size[12] = std::byte{0x7F};  // a blob size of about 2 GB
  cases.push_back({"blob size beyond the datagram", blob_size, "runs past"});
  // Two zeros pad the 6 bytes to 8, making 24 in total, so only the blob's own size is wrong.
  cases.push_back(
      {"blob of 6 bytes",
       bytes(std::string_view("/MP/BS\0\0,b\0\0\0\0\0\x06\x01\x02\x03\x04\x05\x06\0\0", 24)),
       "is not a list of float32"});
  auto trailing = encoded("/MP/AUX", {0.5625F});
  // Four bytes keep the total a multiple of 4, so the size check cannot refuse it first.
  trailing.insert(trailing.end(), 4, std::byte{0});
  cases.push_back({"bytes after the arguments", trailing, "left after"});
  // "#bundle" with its zero and an 8-byte time tag make 16 bytes; the inner message follows after
  // its big-endian size, which is 16 and so fits the last byte.
  auto bundle = bytes(std::string_view("#bundle\0\0\0\0\0\0\0\0\x01", 16));
  const auto inner = encoded("/MP/AUX", {0.5625F});
  const std::byte size[4] = {std::byte{0}, std::byte{0}, std::byte{0},
                             static_cast<std::byte>(inner.size())};
  bundle.insert(bundle.end(), size, size + 4);
  bundle.insert(bundle.end(), inner.begin(), inner.end());
  cases.push_back({"a bundle", bundle, "bundle"});
  cases.push_back({"unknown address", encoded("/VMC/Ext/T", {1.0F}), "unknown address"});
  cases.push_back({"empty datagram", {}, "no terminating zero"});
  // The text fills exactly 16 bytes, and the literal's own ending zero is not copied.
  cases.push_back({"address without its zero", bytes("/MP/POSEFULL1234"), "no terminating zero"});
  return cases;
}

// A wrongly accepted datagram is recorded without stopping the loop, so the remaining cases still
// run. An exception of another type is not caught here and fails the test.
TEST(DecodeMotionMessage, RefusesMalformedDatagramsSayingWhy) {
  for (const MalformedCase& c : malformed_cases()) {
    MotionMessage message;
    try {
      decode_motion_message(c.datagram, message);
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const MotionMessageError& error) {
      EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos)
          << c.name << ": " << error.what();
    }
  }
}

}  // namespace
}  // namespace orvane::avatar
