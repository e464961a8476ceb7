/*
 * Feeds hand-built landmark results and failures to the result handlers and checks the OSC
 * messages that arrive on a local UDP socket. A test usually queues a crop box under a timestamp,
 * calls a handler with that timestamp and then collects the datagrams. Handlers keep state between
 * calls: the latest pose stays available, and a hand seen over the face holds back face messages
 * until it leaves, so the order of calls within a test matters.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orvane/tracking/result_handlers.h"
#include "osc_reader.h"
#include "udp_receiver.h"

namespace orvane::tracking {
namespace {

using test::OscDatagram;
using vision::Classifications;
using vision::Error;
using vision::ErrorCode;
using vision::FaceLandmarkerResult;
using vision::HandLandmarkerResult;
using vision::PoseLandmarkerResult;

// A 1280 x 720 frame.
constexpr double kYScale = 720.0 / 1280.0;

// Result handlers driven with made-up results, their region queues filled by hand as the frame
// loop would, and their messages caught on a real UDP socket.
class ResultHandlersTest : public ::testing::Test {
 protected:
  // handlers receives the slot before a sender has been put into it. The sender installed in the
  // body, aimed at the receiver's port, is the one its messages go through.
  ResultHandlersTest()
      : handlers(SessionSender(client, nullptr), kYScale, protocol::PictureFlip::mirrored) {
    client.replace(std::make_shared<const protocol::MotionSender>(
        protocol::MotionTarget{"127.0.0.1", receiver.port()}));
  }

  // Reads until receive(quiet_ms) gives nothing. This also clears the messages of earlier steps,
  // which is why some tests call it and ignore the result before the step they check.
  std::vector<OscDatagram> received(int quiet_ms = 150) {
    std::vector<OscDatagram> datagrams;
    while (auto bytes = receiver.receive(quiet_ms)) datagrams.push_back(test::read_osc(*bytes));
    return datagrams;
  }

  // One person whose landmarks all sit at (0.9, 0.9) in the image, except landmark 0, the nose,
  // which the caller places.
  static PoseLandmarkerResult person(float nose_x, float nose_y) {
    PoseLandmarkerResult result;
    result.pose_landmarks.emplace_back();
    result.pose_world_landmarks.emplace_back();
    for (int i = 0; i < kPoseLandmarkCount; ++i) {
      result.pose_landmarks[0].landmarks.push_back({0.9f, 0.9f, 0, 0.9f, 0.9f, {}});
      result.pose_world_landmarks[0].landmarks.push_back({0.1f, 0.2f, 0.3f, {}, {}, {}});
    }
    result.pose_landmarks[0].landmarks[0].x = nose_x;
    result.pose_landmarks[0].landmarks[0].y = nose_y;
    return result;
  }

  // One hand per (label, score), each covering its crop from 0.25 to 0.75.
  static HandLandmarkerResult hands(std::vector<std::pair<std::string, float>> labels) {
    HandLandmarkerResult result;
    for (const auto& [label, score] : labels) {
      Classifications handedness;
      handedness.categories.push_back({0, score, label, label});
      result.handedness.push_back(handedness);
      result.hand_landmarks.emplace_back();
      result.hand_world_landmarks.emplace_back();
      for (int i = 0; i < kHandLandmarkCount; ++i) {
        // The landmarks cycle through the four corners: i = 0 gives (0.75, 0.25), 1 gives (0.25,
        // 0.25), 2 gives (0.75, 0.75) and 3 gives (0.25, 0.75). Landmark 0 therefore has x = 0.75,
        // which the single-hand test relies on.
        const float x = (i % 2) ? 0.25f : 0.75f;
        const float y = (i % 4) < 2 ? 0.25f : 0.75f;
        result.hand_landmarks.back().landmarks.push_back({x, y, 0, {}, {}, {}});
        result.hand_world_landmarks.back().landmarks.push_back({0.01f, 0.01f, 0.01f, {}, {}, {}});
      }
    }
    return result;
  }

  // Every landmark lies at the centre of the crop, so its expected place in the frame is the
  // centre of the crop box.
  static FaceLandmarkerResult face() {
    FaceLandmarkerResult result;
    result.face_landmarks.emplace_back();
    for (int i = 0; i < 478; ++i)
      result.face_landmarks[0].landmarks.push_back({0.5f, 0.5f, 0, {}, {}, {}});
    result.face_blendshapes.emplace();
    result.face_blendshapes->emplace_back();
    for (int i = 0; i < 52; ++i)
      result.face_blendshapes->at(0).categories.push_back({i, 0.5f, {}, {}});
    return result;
  }

  // The declaration order matters: handlers is built from client, and queues is bound through
  // handlers, so each must follow what it uses.
  test::UdpReceiver receiver;
  protocol::MotionSenderSlot client;
  ResultHandlers handlers;
  RegionQueues& queues = handlers.region_queues();
  vision::Image image;
};

TEST_F(ResultHandlersTest, PoseIsSentAfterTheFlipAndKeptUntilTheNextPerson) {
  handlers.callback_pose(person(0.5f, 0.4f), image, 10);
  auto datagrams = received();
  ASSERT_EQ(datagrams.size(), 2u);
  EXPECT_EQ(datagrams[0].address, "/Orvane/Mirrored");
  EXPECT_EQ(datagrams[0].values, std::vector<float>{1.0f});
  EXPECT_EQ(datagrams[1].address, "/MP/POSEFULL");
  // 16 bytes of padded address, 4 of type tags, 4 of blob length and 198 * 4 = 792 of floats make
  // 816.
  EXPECT_EQ(datagrams[1].size, 816u);
  EXPECT_EQ(datagrams[1].values.size(), 198u);
  ASSERT_NE(handlers.latest_pose(), nullptr);

  // A result without a person sends nothing and leaves the kept pose as it was, so the nose x of
  // 0.5 is still there.
  handlers.callback_pose(PoseLandmarkerResult{}, image, 20);
  EXPECT_TRUE(received().empty());
  ASSERT_NE(handlers.latest_pose(), nullptr);
  EXPECT_FLOAT_EQ(handlers.latest_pose()->at(0).x, 0.5f);
}

TEST_F(ResultHandlersTest, FaceWithoutItsBoxStillSendsAuxEmptyFaceAndBlendshapes) {
  handlers.callback_pose(person(0.5f, 0.4f), image, 10);
  (void)received();
  handlers.callback_face(face(), image, 10);
  const auto datagrams = received();
  ASSERT_EQ(datagrams.size(), 3u);
  EXPECT_EQ(datagrams[0].address, "/MP/AUX");
  EXPECT_EQ(datagrams[0].size, 16u);
  EXPECT_EQ(datagrams[1].address, "/MP/FACELM");
  // 12 bytes of padded address and 4 of type tags leave no room for an argument, so this message
  // is empty. The blendshapes need no box and go out in full: 8 + 4 + 4 + 52 * 4 = 224.
  EXPECT_EQ(datagrams[1].size, 16u);
  EXPECT_EQ(datagrams[2].address, "/MP/BS");
  EXPECT_EQ(datagrams[2].size, 224u);
}

TEST_F(ResultHandlersTest, FaceWithItsBoxIsMappedOntoTheFrame) {
  handlers.callback_pose(person(0.5f, 0.4f), image, 10);
  (void)received();
  put_bbox(10, queues.face, {0.4, 0.2, 0.6, 0.6});
  handlers.callback_face(face(), image, 10);
  const auto datagrams = received();
  ASSERT_EQ(datagrams.size(), 3u);
  EXPECT_EQ(datagrams[0].values, std::vector<float>{static_cast<float>(kYScale)});
  // 478 landmarks of three floats make 1434 values, and 12 + 4 + 4 + 1434 * 4 = 5756 bytes.
  EXPECT_EQ(datagrams[1].size, 5756u);
  ASSERT_EQ(datagrams[1].values.size(), 1434u);
  // The box runs from 0.4 to 0.6, so crop x 0.5 becomes 0.4 + 0.5 * 0.2 = 0.5. x is already a
  // fraction of the frame width and needs no scaling, while y ends up as -0.4 * 0.5625 = -0.225.
  EXPECT_FLOAT_EQ(datagrams[1].values[0], 0.5f);
  // Crop y 0.5 is frame y 0.4, sent in frame widths.
  EXPECT_FLOAT_EQ(datagrams[1].values[1], static_cast<float>(-0.4 * kYScale));
}

TEST_F(ResultHandlersTest, HandOverTheFaceWithholdsEveryFaceMessage) {
  handlers.callback_pose(person(0.5f, 0.4f), image, 10);
  // The left crop spans 0.3..0.7 on both axes; its hand covers 0.4..0.6, around the nose.
  put_bbox(10, queues.left_hand, {0.3, 0.3, 0.7, 0.7});
  handlers.callback_hands_left(hands({{"Left", 0.9f}}), image, 10);
  auto datagrams = received();
  // The pose messages were not collected beforehand, so the flip and the pose come first and the
  // hand has index 2.
  ASSERT_EQ(datagrams.size(), 3u);
  EXPECT_EQ(datagrams[2].address, "/MP/LH");
  EXPECT_EQ(datagrams[2].size, 520u);

  put_bbox(10, queues.face, {0.4, 0.2, 0.6, 0.6});
  handlers.callback_face(face(), image, 10);
  EXPECT_TRUE(received().empty());

  // The hand leaves: its crop comes back empty, so the face goes out again.
  put_bbox(20, queues.left_hand, {0.3, 0.3, 0.7, 0.7});
  handlers.callback_hands_left(HandLandmarkerResult{}, image, 20);
  datagrams = received();
  ASSERT_EQ(datagrams.size(), 1u);
  EXPECT_EQ(datagrams[0].address, "/MP/LH");
  // 8 bytes of address and 4 of type tags: an empty message, not silence, follows when the hand is
  // gone.
  EXPECT_EQ(datagrams[0].size, 12u);
  // No face box is queued for 20, yet three messages go out, as in the test without a box. Only
  // the end of the withholding is checked here.
  handlers.callback_face(face(), image, 20);
  EXPECT_EQ(received().size(), 3u);
}

TEST_F(ResultHandlersTest, FaceResultWithoutAFaceConsumesItsEntry) {
  handlers.callback_pose(person(0.5f, 0.4f), image, 10);
  (void)received();
  put_bbox(10, queues.face, {0.4, 0.2, 0.6, 0.6});
  handlers.callback_face(FaceLandmarkerResult{}, image, 10);
  EXPECT_TRUE(received().empty());
  // The box must be taken even when there is no face to map, or such entries would pile up and use
  // the queue's ten places.
  EXPECT_FALSE(queues.face.try_pop().has_value());
}

TEST_F(ResultHandlersTest, TwoHandsWithTheSameLabelSendOneSideEmpty) {
  put_bbox(10, queues.both_hands, {0.1, 0.1, 0.9, 0.9});
  handlers.callback_hands(hands({{"Left", 0.9f}, {"Left", 0.8f}}), image, 10);
  const auto datagrams = received();
  ASSERT_EQ(datagrams.size(), 2u);
  EXPECT_EQ(datagrams[0].address, "/MP/LH");
  // The left message is empty and the right one carries a hand, 8 + 4 + 4 + 126 * 4 = 520 bytes,
  // although both labels say Left.
  EXPECT_EQ(datagrams[0].size, 12u);
  EXPECT_EQ(datagrams[1].address, "/MP/RH");
  EXPECT_EQ(datagrams[1].size, 520u);
}

enum class Side { left, right };

struct SingleHandCase {
  const char* name;
  Side side;
  const char* label;
  const char* address;
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second testing::Test
// base beside the one from ResultHandlersTest.
class SingleHandTest : public ResultHandlersTest,
                       public ::testing::WithParamInterface<SingleHandCase> {
 protected:
  void call(HandLandmarkerResult result, int64_t timestamp_ms) {
    if (GetParam().side == Side::left)
      handlers.callback_hands_left(std::move(result), image, timestamp_ms);
    else
      handlers.callback_hands_right(std::move(result), image, timestamp_ms);
  }
};

TEST_P(SingleHandTest, TheCropDecidesTheSideAndAResultWithoutBoxIsDropped) {
  const SingleHandCase& c = GetParam();
  // No box is queued for 10, so the result is dropped without even an empty message.
  call(hands({{c.label, 0.9f}}), 10);
  EXPECT_TRUE(received().empty());

  put_bbox(20, c.side == Side::left ? queues.left_hand : queues.right_hand, {0.2, 0.2, 0.6, 0.6});
  call(hands({{c.label, 0.9f}}), 20);
  const auto datagrams = received();
  ASSERT_EQ(datagrams.size(), 1u);
  EXPECT_EQ(datagrams[0].address, c.address);
  EXPECT_EQ(datagrams[0].size, 520u);
  // Landmark 0 has crop x 0.75, and the box starts at 0.2 and is 0.4 wide, so the frame x is 0.2 +
  // 0.75 * 0.4 = 0.5.
  EXPECT_FLOAT_EQ(datagrams[0].values[0], 0.2f + 0.75f * 0.4f);
}

// Each crop runs with both labels, and the address follows the crop in all four cases.
INSTANTIATE_TEST_SUITE_P(
    Sides, SingleHandTest,
    ::testing::Values(SingleHandCase{"LeftCropLabelledLeft", Side::left, "Left", "/MP/LH"},
                      SingleHandCase{"LeftCropLabelledRight", Side::left, "Right", "/MP/LH"},
                      SingleHandCase{"RightCropLabelledRight", Side::right, "Right", "/MP/RH"},
                      SingleHandCase{"RightCropLabelledLeft", Side::right, "Left", "/MP/RH"}),
    [](const auto& info) { return info.param.name; });

TEST_F(ResultHandlersTest, FailureIsOneErrorLineNamingTheHandler) {
  struct Case {
    std::function<void()> call;
    std::string prefix;
  };
  const Error failure(ErrorCode::kInternal, "frame 7 could not be run");
  // A hand result without its box is dropped silently, so the boxes are queued to keep that from
  // being the reason a handler prints nothing.
  put_bbox(10, queues.both_hands, {0.1, 0.1, 0.9, 0.9});
  put_bbox(10, queues.left_hand, {0.1, 0.1, 0.9, 0.9});
  put_bbox(10, queues.right_hand, {0.1, 0.1, 0.9, 0.9});
  const std::vector<Case> cases{
      {[&] { handlers.callback_pose(failure, image, 10); }, "callback_pose"},
      {[&] { handlers.callback_face(failure, image, 10); }, "callback_face"},
      {[&] { handlers.callback_hands(failure, image, 10); }, "callback_hands"},
      {[&] { handlers.callback_hands_left(failure, image, 10); }, "callback_hands_left"},
      {[&] { handlers.callback_hands_right(failure, image, 10); }, "callback_hands_right"},
  };
  for (const Case& c : cases) {
    ::testing::internal::CaptureStderr();
    // Standard error is captured separately for each call and compared whole, so an extra line
    // would fail as well as a missing one.
    c.call();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "ERROR:root:Error in " + c.prefix + " function: frame 7 could not be run\n");
  }
  EXPECT_TRUE(received().empty());
}

}  // namespace
}  // namespace orvane::tracking
