/*
 * Checks the step from raw landmarker results to the values that are sent: mapping crop
 * coordinates back to the frame, assigning hands to sides, withholding the face behind a hand, and
 * flattening points into float payloads. Results are built by hand with simple coordinates, so
 * each expected number can be worked out from the box. Hand and pose payloads share one layout,
 * with all image landmarks first and the world landmarks after them.
 */
#include "orvane/tracking/landmark_extraction.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane::tracking {
namespace {

using vision::Classifications;
using vision::HandLandmarkerResult;
using vision::NormalizedLandmark;

// A hand whose landmarks all sit at (x, y) in crop units, world landmarks at `world`.
void add_hand(HandLandmarkerResult& result, const std::string& label, float score, float x, float y,
              float world = 0.01f) {
  // The three result lists grow together, because entry i of each describes the same hand.
  Classifications handedness;
  handedness.categories.push_back({0, score, label, label});
  result.handedness.push_back(handedness);
  vision::NormalizedLandmarks image;
  vision::Landmarks world_landmarks;
  for (int i = 0; i < kHandLandmarkCount; ++i) {
    image.landmarks.push_back({x, y, 0.1f, {}, {}, {}});
    world_landmarks.landmarks.push_back({world, world, world, {}, {}, {}});
  }
  result.hand_landmarks.push_back(image);
  result.hand_world_landmarks.push_back(world_landmarks);
}

TEST(CropSpaceToOriginalSpace, MapsWithTheBoxAsComputed) {
  std::vector<NormalizedLandmark> landmarks{{0.5f, 0.5f, 0.1f, {}, {}, {}}};
  // The box is 0.5 wide and high, so x = 0.25 + 0.5 * 0.5 = 0.5 and y = 0.5 + 0.5 * 0.5 = 0.75.
  // Depth is only scaled, 0.1 * 0.5 = 0.05, with no offset.
  crop_space_to_original_space(landmarks, {0.25, 0.5, 0.75, 1.0});
  EXPECT_FLOAT_EQ(landmarks[0].x, 0.5f);
  EXPECT_FLOAT_EQ(landmarks[0].y, 0.75f);
  EXPECT_FLOAT_EQ(landmarks[0].z, 0.05f);
}

struct HandsCase {
  const char* name;
  std::vector<std::pair<std::string, float>> hands;  // label, score; hand i sits at x = 0.1 * (i+1)
  // x of the hand sent on each side, or 0 for no hand there.
  float left_x;
  float right_x;
};

class ExtractHandsTest : public ::testing::TestWithParam<HandsCase> {};

TEST_P(ExtractHandsTest, SidesAndDuplicateLabels) {
  const HandsCase& c = GetParam();
  HandLandmarkerResult result;
  // Each hand gets its own x, so the x found in the output tells which of the detected hands was
  // kept.
  for (std::size_t i = 0; i < c.hands.size(); ++i)
    add_hand(result, c.hands[i].first, c.hands[i].second, 0.1f * static_cast<float>(i + 1), 0.5f);
  const HandsData data = extract_hand_landmarks_data(result, std::nullopt);
  for (const auto& [payload, points, x] : {std::tuple{&data.left, &data.left_2d, c.left_x},
                                           std::tuple{&data.right, &data.right_2d, c.right_x}}) {
    // An absent hand has an empty payload, but its 2D points are still there, all zero.
    if (x == 0) {
      EXPECT_TRUE(payload->empty());
      EXPECT_EQ(*points, HandPoints2d{});
    } else {
      ASSERT_EQ(payload->size(), 126u);
      EXPECT_FLOAT_EQ((*payload)[0], x);
      EXPECT_FLOAT_EQ((*points)[20][0], x);
      EXPECT_FLOAT_EQ((*points)[20][1], 0.5f);
    }
  }
}

// The model's label names the opposite side: "Right" fills the left hand. When two hands share a
// label, one is dropped rather than moved to the free side. The higher score wins wherever it
// stands in the list, so {0.7, 0.8} keeps the second hand at x = 0.2, and equal scores keep the
// first.
INSTANTIATE_TEST_SUITE_P(
    Handedness, ExtractHandsTest,
    ::testing::Values(
        HandsCase{"RightLabelIsTheLeftHand", {{"Right", 0.9f}}, 0.1f, 0},
        HandsCase{"LeftLabelIsTheRightHand", {{"Left", 0.9f}}, 0, 0.1f},
        HandsCase{"OneOfEachSide", {{"Left", 0.9f}, {"Right", 0.8f}}, 0.2f, 0.1f},
        HandsCase{"SameLabelKeepsTheHigherScore", {{"Left", 0.9f}, {"Left", 0.8f}}, 0, 0.1f},
        HandsCase{"SameLabelDropsTheLowerFirst", {{"Right", 0.7f}, {"Right", 0.8f}}, 0.2f, 0},
        HandsCase{"SameLabelEqualScoresKeepHandZero", {{"Left", 0.8f}, {"Left", 0.8f}}, 0, 0.1f},
        HandsCase{"NoHand", {}, 0, 0}),
    [](const auto& info) { return info.param.name; });

TEST(ExtractHands, PayloadIsMappedImageThenWorldLandmarks) {
  HandLandmarkerResult result;
  add_hand(result, "Right", 0.9f, 0.5f, 0.5f, 0.03f);
  const HandsData data = extract_hand_landmarks_data(result, CropBox{0.25, 0.5, 0.75, 1.0});
  ASSERT_EQ(data.left.size(), 126u);
  for (int i = 0; i < kHandLandmarkCount; ++i) {
    EXPECT_FLOAT_EQ(data.left[3 * i], 0.5f);
    EXPECT_FLOAT_EQ(data.left[3 * i + 1], 0.75f);
    EXPECT_FLOAT_EQ(data.left[3 * i + 2], 0.05f);
    // The world landmarks start at 21 * 3 = 63 and keep their 0.03, since the crop box applies
    // only to image landmarks.
    EXPECT_FLOAT_EQ(data.left[63 + 3 * i], 0.03f);
  }
  EXPECT_FLOAT_EQ(data.left_2d[0][1], 0.75f);
}

TEST(ExtractSingleHand, LabelIsIgnoredAndAnEmptyCropGivesNothing) {
  HandLandmarkerResult result;
  add_hand(result, "Left", 0.9f, 0.5f, 0.5f);
  // The crop already decides the side here, so the "Left" label plays no part. The box maps 0.5 to
  // 0.5 * 0.5 = 0.25.
  const SingleHandData data = extract_single_hand_landmarks_data(result, CropBox{0, 0, 0.5, 0.5});
  ASSERT_EQ(data.payload.size(), 126u);
  EXPECT_FLOAT_EQ(data.points_2d[3][0], 0.25f);

  const SingleHandData none = extract_single_hand_landmarks_data({}, CropBox{0, 0, 0.5, 0.5});
  EXPECT_TRUE(none.payload.empty());
  EXPECT_EQ(none.points_2d, HandPoints2d{});
}

TEST(ExtractHands, MalformedResultIsAnError) {
  HandLandmarkerResult result;
  add_hand(result, "Left", 0.9f, 0.5f, 0.5f);
  // Leaves 20 landmarks where 21 are required; this must throw rather than give a short payload.
  result.hand_landmarks[0].landmarks.pop_back();
  EXPECT_THROW(extract_hand_landmarks_data(result, std::nullopt), std::runtime_error);
}

// A hand whose 21 points outline the square [x0, x1] x [y0, y1].
HandPoints2d square_hand(float x0, float y0, float x1, float y1) {
  HandPoints2d hand{};
  const float corners[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  // Going round the corners with i % 4 reaches all four, so the hand's bounding box is exactly the
  // given square.
  for (std::size_t i = 0; i < hand.size(); ++i) hand[i] = {corners[i % 4][0], corners[i % 4][1]};
  return hand;
}

// The points other than the nose sit at (0.8, 0.8), clear of the hand squares used with this pose,
// so the nose alone decides unless a test moves another point.
std::vector<NormalizedLandmark> face_pose(float nose_x, float nose_y) {
  std::vector<NormalizedLandmark> pose(33);
  for (auto& point : pose) point = {0.8f, 0.8f, 0, {}, {}, {}};
  pose[0].x = nose_x;
  pose[0].y = nose_y;
  return pose;
}

struct FaceSendCase {
  const char* name;
  float nose_x;
  float nose_y;
  HandPoints2d left;
  HandPoints2d right;
  bool send;
};

class FaceSendTest : public ::testing::TestWithParam<FaceSendCase> {};

TEST_P(FaceSendTest, HandOverTheFaceWithholdsIt) {
  const FaceSendCase& c = GetParam();
  EXPECT_EQ(is_send_face_landmarks(face_pose(c.nose_x, c.nose_y), c.left, c.right), c.send);
}

// The margin cases bracket a border of 0.01 around the hand: its right edge is at 0.6, so a nose
// at 0.609 withholds the face and one at 0.611 does not. An absent hand is all zeros and still
// counts as a box at the origin, so a nose at (0.005, 0.005) falls within its margin and the face
// is withheld.
INSTANTIATE_TEST_SUITE_P(
    Rule, FaceSendTest,
    ::testing::Values(
        FaceSendCase{"NoHands", 0.5f, 0.4f, {}, {}, true},
        FaceSendCase{
            "NoseInsideLeftHand", 0.5f, 0.4f, square_hand(0.4f, 0.3f, 0.6f, 0.5f), {}, false},
        FaceSendCase{
            "NoseInsideRightHand", 0.5f, 0.4f, {}, square_hand(0.4f, 0.3f, 0.6f, 0.5f), false},
        FaceSendCase{"NoseJustWithinTheMargin",
                     0.609f,
                     0.4f,
                     square_hand(0.4f, 0.3f, 0.6f, 0.5f),
                     {},
                     false},
        FaceSendCase{
            "NoseJustBeyondTheMargin", 0.611f, 0.4f, square_hand(0.4f, 0.3f, 0.6f, 0.5f), {}, true},
        FaceSendCase{"NoseNearTheCornerOfAnAbsentHand", 0.005f, 0.005f, {}, {}, false}),
    [](const auto& info) { return info.param.name; });

TEST(FaceSendRule, Landmark10InsideAHandDoesNotWithhold) {
  auto pose = face_pose(0.95f, 0.95f);
  pose[10] = {0.5f, 0.4f, 0, {}, {}, {}};
  EXPECT_TRUE(is_send_face_landmarks(pose, square_hand(0.4f, 0.3f, 0.6f, 0.5f), {}));
  // The same position in landmark 9 does withhold the face, so the checked points include 9 but
  // not 10.
  pose[9] = pose[10];
  EXPECT_FALSE(is_send_face_landmarks(pose, square_hand(0.4f, 0.3f, 0.6f, 0.5f), {}));
}

TEST(FaceData, MapsCropToFrameInFrameWidths) {
  // A 1280 x 720 frame with the face box (0.4, 0.2)-(0.6, 0.6).
  const double y_scale = 720.0 / 1280.0;
  vision::FaceLandmarkerResult result;
  result.face_landmarks.push_back({{{0.5f, 0.5f, 0.2f, {}, {}, {}}}});
  const PoseLandmarks pose = face_pose(0.95f, 0.95f);
  const auto face = extract_face_data(result, CropBox{0.4, 0.2, 0.6, 0.6}, &pose, {}, {});
  ASSERT_TRUE(face.has_value());
  EXPECT_TRUE(face->send);
  EXPECT_FALSE(face->blendshapes.has_value());
  // The box is 0.2 wide and 0.4 high. That gives x = 0.4 + 0.5 * 0.2 = 0.5 and y = 0.2 + 0.5 * 0.4
  // = 0.4, which is negated and scaled by 0.5625 to -0.225. Depth uses the width: 0.2 * 0.2 =
  // 0.04.
  const auto values = face_values(face->landmarks, y_scale);
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(values[0], static_cast<float>(0.4 + 0.5 * 0.2));
  EXPECT_FLOAT_EQ(static_cast<float>(values[1]), static_cast<float>(-0.4 * y_scale));
  EXPECT_EQ(values[2], static_cast<float>(0.2f * 0.2));

  // Without a box the points cannot be mapped, so the face is still reported but with no
  // landmarks. That differs from a result without a face, which gives no value at all.
  const auto without_box = extract_face_data(result, std::nullopt, &pose, {}, {});
  ASSERT_TRUE(without_box.has_value());
  EXPECT_TRUE(face_values(without_box->landmarks, y_scale).empty());
  // No pose yet, a hand over the nose, no face at all.
  EXPECT_FALSE(extract_face_data(result, std::nullopt, nullptr, {}, {})->send);
  EXPECT_FALSE(
      extract_face_data(result, std::nullopt, &pose, square_hand(0.9f, 0.9f, 1.0f, 1.0f), {})
          ->send);
  EXPECT_FALSE(extract_face_data({}, CropBox{0.4, 0.2, 0.6, 0.6}, &pose, {}, {}).has_value());
}

TEST(PosePayload, ImageThenWorldLandmarks) {
  vision::NormalizedLandmarks image;
  vision::Landmarks world;
  for (int i = 0; i < kPoseLandmarkCount; ++i) {
    image.landmarks.push_back({static_cast<float>(i), 1, 2, 0.9f, {}, {}});
    world.landmarks.push_back({static_cast<float>(-i), 3, 4, {}, {}, {}});
  }
  const auto values = pose_payload(image, world);
  // 33 landmarks of three floats, twice, make 198; visibility is left out. The world half starts
  // at 99, and its x values are negative here so that swapped halves would show.
  ASSERT_EQ(values.size(), 198u);
  EXPECT_EQ(values[3 * 32], 32.0f);
  EXPECT_EQ(values[99 + 3 * 32], -32.0f);
  EXPECT_EQ(values[99 + 3 * 32 + 2], 4.0f);
}

}  // namespace
}  // namespace orvane::tracking
