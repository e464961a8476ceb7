#include <gtest/gtest.h>

#include "message_summary.h"
#include "orvane/protocol/osc_message.h"

#include <vector>

namespace orvane::tools {
namespace {

using protocol::Argument;
using protocol::FloatBlob;

TEST(OscDump, DescribesMessagesOfTheStream) {
  struct Case {
    std::vector<Argument> arguments;
    const char* expected;
  };
  const Case cases[] = {
      {{}, "/MP/LH ,"},
      {{0.5625f}, "/MP/LH ,f 0.5625"},
      {{FloatBlob{{1.5f, -2.0f}}}, "/MP/LH ,b b8[1.5 -2]"},
      {{FloatBlob{{1, 2, 3, 4, 5}}}, "/MP/LH ,b b20[1 2 3 4 ...]"},
      {{1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f}, "/MP/LH ,ffffff 1 2 3 4 ..."},
  };
  for (const Case& c : cases) {
    const auto summary = summarise_datagram(protocol::encode_message("/MP/LH", c.arguments));
    EXPECT_TRUE(summary.valid);
    EXPECT_EQ(summary.address, "/MP/LH");
    EXPECT_EQ(summary.text, c.expected);
  }
}

TEST(OscDump, ReportsBadDatagrams) {
  const std::vector<std::byte> garbage = {std::byte('x'), std::byte('y'), std::byte(0)};
  const auto summary = summarise_datagram(garbage);
  EXPECT_FALSE(summary.valid);
  EXPECT_NE(summary.text.find("bad datagram (3 bytes)"), std::string::npos) << summary.text;
  // A message cut short must be refused, not read past its end.
  auto message = protocol::encode_message("/MP/BS", std::vector<Argument>{FloatBlob{{1, 2}}});
  message.resize(message.size() - 4);
  EXPECT_FALSE(summarise_datagram(message).valid);
}

}  // namespace
}  // namespace orvane::tools
