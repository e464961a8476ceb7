#include "orvane/avatar/motion_stream_reader.h"
#include "orvane/protocol/motion_sender.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace orvane::avatar {
namespace {

using namespace std::chrono_literals;
using protocol::Argument;

std::vector<float> filled(std::size_t count, float value) {
  return std::vector<float>(count, value);
}

class MotionStreamReaderTest : public testing::Test {
 protected:
  MotionStreamReader reader{UdpEndpoint{"127.0.0.1", 0}};
  protocol::MotionSender sender{{"127.0.0.1", reader.endpoint().port}};
  UdpSocket raw = UdpSocket::send_to(reader.endpoint());

  void send_playback_frame(float mark) {
    ASSERT_TRUE(sender.send("/MP/AUX", 0.5625F).ok());
    const std::vector<float> face = filled(1434, mark);
    ASSERT_TRUE(sender.send("/MP/FACELM", std::vector<Argument>(face.begin(), face.end())).ok());
    ASSERT_TRUE(sender.send_blob("/MP/BS", filled(52, mark)).ok());
    ASSERT_TRUE(sender.send_blob("/MP/POSEFULL", filled(231, mark)).ok());
    ASSERT_TRUE(sender.send_blob("/MP/LH", filled(126, mark)).ok());
    ASSERT_TRUE(sender.send_empty("/MP/RH").ok());
  }
};

TEST_F(MotionStreamReaderTest, ReadsFramesOfBothRoadsAndSkipsMalformedDatagrams) {
  send_playback_frame(1.0F);
  // Malformed datagrams between frames: a truncated message, a pose of a length no road sends,
  // and a bundle.
  const auto aux = protocol::encode_message("/MP/AUX", std::vector<Argument>{0.5F});
  raw.send(std::span(aux).first(aux.size() - 4));
  ASSERT_TRUE(sender.send_blob("/MP/POSEFULL", filled(100, 9.0F)).ok());
  std::vector<std::byte> bundle(16, std::byte{0});
  std::memcpy(bundle.data(), "#bundle", 7);
  raw.send(bundle);
  // A live pose.
  ASSERT_TRUE(sender.send_blob("/MP/POSEFULL", filled(198, 2.0F)).ok());

  const MotionFrame* playback = reader.next_frame(2s);
  ASSERT_TRUE(playback);
  EXPECT_TRUE(playback->pose.has_visibility);
  EXPECT_EQ(playback->pose.world[0].x, 1.0F);
  EXPECT_TRUE(playback->face.present && playback->face.has_blendshapes);
  EXPECT_EQ(playback->face.points[477].z, 1.0F);
  EXPECT_TRUE(playback->left_hand.present);
  EXPECT_FALSE(playback->right_hand.present);

  const MotionFrame* live = reader.next_frame(2s);
  ASSERT_TRUE(live);
  EXPECT_FALSE(live->pose.has_visibility);
  EXPECT_EQ(live->pose.world[0].x, 2.0F);
  EXPECT_GE(live->time_seconds, 0.0);

  EXPECT_FALSE(reader.next_frame(50ms)) << "nothing more was sent";
  const StreamCounts& counts = reader.counts();
  EXPECT_EQ(counts.datagrams, 10U);
  EXPECT_EQ(counts.refused, 3U);
  EXPECT_EQ(counts.frames, 2U);
  EXPECT_NE(counts.last_refusal.find("bundle"), std::string::npos) << counts.last_refusal;
}

TEST(MotionStreamReader, SaysWhenThePortIsInUse) {
  const MotionStreamReader first(UdpEndpoint{"127.0.0.1", 0});
  try {
    const MotionStreamReader second(first.endpoint());
    FAIL() << "two readers on one port";
  } catch (const UdpError& error) {
    EXPECT_NE(std::string(error.what()).find("already in use"), std::string::npos) << error.what();
    EXPECT_NE(std::string(error.what()).find(to_string(first.endpoint())), std::string::npos);
  }
}

TEST(UdpEndpoint, ParsesAddressAndPortAndRefusesTheRest) {
  const UdpEndpoint endpoint = parse_endpoint("127.0.0.2:39540");
  EXPECT_EQ(endpoint.address, "127.0.0.2");
  EXPECT_EQ(endpoint.port, 39540);
  for (const char* text : {"127.0.0.1", "127.0.0.1:", "127.0.0.1:0", "127.0.0.1:65536",
                           "127.0.0.1:39540x", "localhost:39540", "127.0.0:39540", ":39540"}) {
    EXPECT_THROW(parse_endpoint(text), UdpError) << text;
  }
}

}  // namespace
}  // namespace orvane::avatar
