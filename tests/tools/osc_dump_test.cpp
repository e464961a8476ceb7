#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "message_summary.h"
#include "orvane/protocol/osc_message.h"

#include <cstdint>
#include <string>
#include <vector>

namespace orvane::tools {
namespace {

using protocol::Argument;
using protocol::FloatBlob;
using ::testing::HasSubstr;
using ::testing::Not;

using Bytes = std::vector<std::byte>;

void append(Bytes& to, const Bytes& bytes) { to.insert(to.end(), bytes.begin(), bytes.end()); }

// An OSC string: the text, a zero and zeros up to a multiple of four bytes.
Bytes osc_string(const std::string& text) {
  Bytes bytes;
  for (char c : text) bytes.push_back(std::byte(c));
  do bytes.push_back(std::byte(0));
  while (bytes.size() % 4 != 0);
  return bytes;
}

Bytes big_endian(std::uint32_t value) {
  return {std::byte(value >> 24), std::byte(value >> 16), std::byte(value >> 8), std::byte(value)};
}

// "#bundle", the time tag "immediately", then each element with its size.
Bytes bundle(const std::vector<Bytes>& elements) {
  Bytes bytes = osc_string("#bundle");
  append(bytes, big_endian(0));
  append(bytes, big_endian(1));
  for (const Bytes& element : elements) {
    append(bytes, big_endian(static_cast<std::uint32_t>(element.size())));
    append(bytes, element);
  }
  return bytes;
}

Bytes message(const char* address, const std::vector<Argument>& arguments) {
  return protocol::encode_message(address, arguments);
}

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
      // The face: a count of type tags, not 1434 letters.
      {std::vector<Argument>(1434, 0.5f), "/MP/LH ,f*1434 0.5 0.5 0.5 0.5 ..."},
  };
  for (const Case& c : cases) {
    const auto summaries = summarise_datagram(message("/MP/LH", c.arguments));
    ASSERT_EQ(summaries.size(), 1u);
    EXPECT_TRUE(summaries[0].valid);
    EXPECT_EQ(summaries[0].address, "/MP/LH");
    EXPECT_EQ(summaries[0].text, c.expected);
  }
}

TEST(OscDump, BundlesShowEachOfTheirMessages) {
  const Bytes datagram =
      bundle({message("/MP/AUX", {0.5f}), bundle({message("/MP/LH", {})}), message("/MP/RH", {})});
  const auto summaries = summarise_datagram(datagram);
  ASSERT_EQ(summaries.size(), 3u);
  EXPECT_EQ(summaries[0].text, "/MP/AUX ,f 0.5");
  EXPECT_EQ(summaries[1].text, "/MP/LH ,");
  EXPECT_EQ(summaries[2].address, "/MP/RH");
  for (const auto& summary : summaries) EXPECT_TRUE(summary.valid);
}

// Control characters and other bytes outside printable ASCII never reach the terminal.
TEST(OscDump, EscapesWhatTheDatagramCarries) {
  Bytes datagram = osc_string("/MP/\x1b[2J\nforged line");
  append(datagram, osc_string(",s"));
  append(datagram, osc_string("a\rb\\\xc2\x9b"));
  const auto summaries = summarise_datagram(datagram);
  ASSERT_EQ(summaries.size(), 1u);
  EXPECT_EQ(summaries[0].address, "/MP/\\x1b[2J\\x0aforged line");
  EXPECT_EQ(summaries[0].text, "/MP/\\x1b[2J\\x0aforged line ,s \"a\\x0db\\\\\\xc2\\x9b\"");
}

TEST(OscDump, ReportsBadDatagramsWithTheReason) {
  struct Case {
    const char* name;
    Bytes datagram;
    const char* expected;
  };
  auto cut = message("/MP/BS", {FloatBlob{{1, 2}}});
  cut.resize(cut.size() - 4);
  Bytes long_element = bundle({message("/MP/LH", {})});
  long_element.resize(long_element.size() - 4);
  const Case cases[] = {
      {"Garbage", {std::byte('x'), std::byte('y'), std::byte(0)}, "bad datagram (3 bytes)"},
      // Cut short: refused, not read past its end.
      {"CutShort", cut,
       "bad datagram (20 bytes): not an OSC message (liblo error 9912: an argument that is "
       "malformed or cut short)"},
      {"ElementPastTheEnd", long_element, "bundle element at byte 16 does not fit the bundle"},
      {"EmptyBundle", bundle({}), "empty bundle"},
  };
  for (const Case& c : cases) {
    const auto summaries = summarise_datagram(c.datagram);
    ASSERT_EQ(summaries.size(), 1u) << c.name;
    EXPECT_FALSE(summaries[0].valid) << c.name;
    EXPECT_THAT(summaries[0].text, HasSubstr(c.expected)) << c.name;
    EXPECT_THAT(summaries[0].text, Not(HasSubstr("unknown reason"))) << c.name;
  }
}

}  // namespace
}  // namespace orvane::tools
