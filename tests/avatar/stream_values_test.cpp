#include "orvane/avatar/stream_values.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace orvane::avatar {
namespace {

std::vector<float> ramp(std::size_t count) {
  std::vector<float> values(count);
  for (std::size_t i = 0; i < count; ++i) values[i] = 0.25F * static_cast<float>(i) + 1.0F;
  return values;
}

enum class Part : std::uint8_t { pose, hand, face, blendshapes };

void set_part(Part part, MotionFrame& frame, std::span<const float> values) {
  switch (part) {
    case Part::pose:
      return set_pose_values(frame, values);
    case Part::hand:
      return set_hand_values(frame.left_hand, values);
    case Part::face:
      return set_face_values(frame, values);
    case Part::blendshapes:
      return set_blendshape_values(frame, values);
  }
}

bool present(Part part, const MotionFrame& frame) {
  switch (part) {
    case Part::pose:
      return frame.pose.present;
    case Part::hand:
      return frame.left_hand.present;
    case Part::face:
      return frame.face.present;
    case Part::blendshapes:
      return frame.face.has_blendshapes;
  }
  return false;
}

template <typename T, std::size_t N>
bool same_bytes(const std::array<T, N>& a, const std::array<T, N>& b) {
  return std::memcmp(a.data(), b.data(), sizeof(T) * N) == 0;
}

bool same_hand(const HandLandmarks& a, const HandLandmarks& b) {
  return a.present == b.present && same_bytes(a.image, b.image) && same_bytes(a.world, b.world);
}

// Member by member: a copy need not copy padding bytes.
bool same_frame(const MotionFrame& a, const MotionFrame& b) {
  return a.pose.present == b.pose.present && same_bytes(a.pose.image, b.pose.image) &&
         same_bytes(a.pose.world, b.pose.world) && a.pose.has_visibility == b.pose.has_visibility &&
         same_bytes(a.pose.visibility, b.pose.visibility) && same_hand(a.left_hand, b.left_hand) &&
         same_hand(a.right_hand, b.right_hand) && a.face.present == b.face.present &&
         same_bytes(a.face.points, b.face.points) &&
         a.face.has_blendshapes == b.face.has_blendshapes &&
         same_bytes(a.face.blendshapes, b.face.blendshapes);
}

struct LengthCase {
  Part part;
  std::size_t length;
  bool accepted;
  const char* part_name;  // as the refusal names it
};

class StreamValueLengths : public testing::TestWithParam<LengthCase> {};

TEST_P(StreamValueLengths, AcceptOnlyTheLengthsTheStreamSends) {
  const LengthCase& c = GetParam();
  MotionFrame frame;
  set_part(c.part, frame,
           ramp(c.part == Part::pose   ? 231
                : c.part == Part::hand ? 126
                : c.part == Part::face ? 1434
                                       : 52));
  const MotionFrame before = frame;
  const std::vector<float> values = ramp(c.length);
  if (c.accepted) {
    set_part(c.part, frame, values);
    EXPECT_EQ(present(c.part, frame), c.length > 0);
    return;
  }
  try {
    set_part(c.part, frame, values);
    FAIL() << "a list of " << c.length << " values was accepted";
  } catch (const StreamValueError& error) {
    const std::string text = error.what();
    EXPECT_NE(text.find(c.part_name), std::string::npos) << text;
    EXPECT_NE(text.find(std::to_string(c.length)), std::string::npos) << text;
  }
  EXPECT_TRUE(same_frame(before, frame)) << "a refused list changed the frame";
}

INSTANTIATE_TEST_SUITE_P(
    Table, StreamValueLengths,
    testing::Values(
        LengthCase{Part::pose, 0, true, "pose"}, LengthCase{Part::pose, 198, true, "pose"},
        LengthCase{Part::pose, 231, true, "pose"}, LengthCase{Part::pose, 197, false, "pose"},
        LengthCase{Part::pose, 199, false, "pose"}, LengthCase{Part::pose, 232, false, "pose"},
        LengthCase{Part::pose, 126, false, "pose"}, LengthCase{Part::hand, 0, true, "hand"},
        LengthCase{Part::hand, 126, true, "hand"}, LengthCase{Part::hand, 125, false, "hand"},
        LengthCase{Part::hand, 127, false, "hand"}, LengthCase{Part::hand, 198, false, "hand"},
        LengthCase{Part::face, 0, true, "face"}, LengthCase{Part::face, 1434, true, "face"},
        LengthCase{Part::face, 1433, false, "face"}, LengthCase{Part::face, 1435, false, "face"},
        LengthCase{Part::face, 478, false, "face"},
        LengthCase{Part::blendshapes, 0, true, "blendshape"},
        LengthCase{Part::blendshapes, 52, true, "blendshape"},
        LengthCase{Part::blendshapes, 51, false, "blendshape"},
        LengthCase{Part::blendshapes, 53, false, "blendshape"}));

TEST(StreamValues, PoseValuesLandInImageWorldAndVisibilityOrder) {
  MotionFrame frame;
  const std::vector<float> playback = ramp(231);
  set_pose_values(frame, playback);
  EXPECT_EQ(frame.pose.image[0].x, playback[0]);
  EXPECT_EQ(frame.pose.image[32].z, playback[98]);
  EXPECT_EQ(frame.pose.world[0].x, playback[99]);
  EXPECT_EQ(frame.pose.world[32].z, playback[197]);
  EXPECT_TRUE(frame.pose.has_visibility);
  EXPECT_EQ(frame.pose.visibility[0], playback[198]);
  EXPECT_EQ(frame.pose.visibility[32], playback[230]);

  set_pose_values(frame, std::span(playback).first(198));  // the live form has no visibility
  EXPECT_TRUE(frame.pose.present);
  EXPECT_FALSE(frame.pose.has_visibility);
}

TEST(StreamValues, HandFaceAndBlendshapeValuesKeepTheirOrder) {
  MotionFrame frame;
  const std::vector<float> hand = ramp(126);
  set_hand_values(frame.right_hand, hand);
  EXPECT_EQ(frame.right_hand.image[20].z, hand[62]);
  EXPECT_EQ(frame.right_hand.world[0].x, hand[63]);
  EXPECT_EQ(frame.right_hand.world[20].z, hand[125]);

  const std::vector<float> face = ramp(1434);
  set_face_values(frame, face);
  EXPECT_EQ(frame.face.points[1].y, face[4]);
  EXPECT_EQ(frame.face.points[477].z, face[1433]);

  const std::vector<float> scores = ramp(52);
  set_blendshape_values(frame, scores);
  EXPECT_EQ(frame.face.blendshapes[51], scores[51]);

  set_face_values(frame, {});  // a lost face leaves its blendshapes alone
  EXPECT_FALSE(frame.face.present);
  EXPECT_TRUE(frame.face.has_blendshapes);
}

}  // namespace
}  // namespace orvane::avatar
