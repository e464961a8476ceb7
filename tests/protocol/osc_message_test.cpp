#include "orvane/protocol/osc_message.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace orvane::protocol {
namespace {

std::vector<std::byte> bytes(std::initializer_list<int> values) {
  std::vector<std::byte> out;
  for (int v : values) out.push_back(std::byte(v));
  return out;
}

TEST(OscMessage, EmptyHandMessageIsAddressAndBareTypeTag) {
  EXPECT_EQ(encode_message("/MP/LH", {}),
            bytes({'/', 'M', 'P', '/', 'L', 'H', 0, 0, ',', 0, 0, 0}));
}

TEST(OscMessage, AuxCarriesOneBigEndianFloat) {
  const Argument y_scale = 0.5625f;
  EXPECT_EQ(encode_message("/MP/AUX", std::span(&y_scale, 1)),
            bytes({'/', 'M', 'P', '/', 'A', 'U', 'X', 0, ',', 'f', 0, 0, 0x3F, 0x10, 0x00, 0x00}));
}

TEST(OscMessage, BlobHoldsLittleEndianFloatsInBigEndianFraming) {
  const Argument blob = FloatBlob{{1.0f, -2.0f}};
  EXPECT_EQ(encode_message("/x", std::span(&blob, 1)),
            bytes({'/', 'x', 0,    0,    ',', 'b', 0, 0,   0, 0, 0, 8,  // size 8, big-endian
                   0,   0,   0x80, 0x3F, 0,   0,   0, 0xC0}));          // 1.0f, -2.0f little-endian
}

TEST(OscMessage, RefusesEmptyBlobsAndBadAddresses) {
  const Argument empty_blob = FloatBlob{};
  EXPECT_THROW(encode_message("/MP/LH", std::span(&empty_blob, 1)), std::invalid_argument);
  for (const char* address : {"", "MP/LH", "/MP LH", "/MP/#"})
    EXPECT_THROW(encode_message(address, {}), std::invalid_argument) << address;
}

}  // namespace
}  // namespace orvane::protocol
