/*
 * Checks the path from raw detector output to final objects: decoding against anchors, weighted
 * non-maximum suppression, then removal of the letterbox. The parameterized test sends recorded
 * network tensors through these steps in that order and compares one keypoint with a landmark from
 * a stored reference result. The other tests use small hand-made boxes whose results can be worked
 * out on paper. Two helpers turn the out-parameter functions into ones that return a fresh vector.
 */
#include "detections.h"

#include <gtest/gtest.h>

#include <cmath>

#include "reference_data.h"
#include "reference_json.h"

namespace orvane::vision {
namespace {

std::vector<Detection> decoded(std::span<const float> boxes, std::span<const float> scores,
                               const std::vector<Anchor>& anchors, const DetectionDecoding& d) {
  std::vector<Detection> out;
  decode_detections(boxes, scores, anchors, d, out);
  return out;
}

// The scratch is new on each call, so a test using this helper cannot depend on what an earlier
// suppression left behind.
std::vector<Detection> suppressed(const std::vector<Detection>& in, float iou_threshold) {
  std::vector<Detection> out;
  NmsScratch scratch;
  weighted_nms(in, iou_threshold, out, scratch);
  return out;
}

// The detectors' raw outputs for a whole letterboxed photo, decoded as the landmarkers do,
// must point at the landmarks MediaPipe found in the same photo.
struct DetectorCase {
  const char* network;
  const char* media;
  const char* model;
  // Side of the square network input. It sizes the anchors and appears again as the third decoding
  // value (224, 192 and 128 below), so the two must change together.
  int input;
  std::vector<int> strides;
  // The first value counts the floats per anchor: four for the box and two for each keypoint,
  // whose number comes second. {18, 7, ...} is 4 + 2 * 7.
  DetectionDecoding decoding;
  float nms_iou;
  // Share of the input height taken by the bar at the top, and again by the one at the bottom. A
  // picture filling 521 / 640 of the height leaves (1 - 0.814) / 2, about 0.093.
  float pad_y;      // letterbox of the photo case, from the tensor README's box
  int keypoint;     // detector keypoint ...
  int landmark;     // ... near this reference landmark
  // Applied to x and y separately, so the accepted region is a square around the landmark.
  float tolerance;  // normalized distance
};

// GoogleTest finds this through the parameter's namespace and prints the network name in place of
// the raw bytes of the struct.
void PrintTo(const DetectorCase& c, std::ostream* os) { *os << c.network; }

class DetectorDecodingTest : public ::testing::TestWithParam<DetectorCase> {};

TEST_P(DetectorDecodingTest, PhotoOutputsGiveOneObjectWhereMediapipeFoundIt) {
  ORVANE_REQUIRE_TESTDATA();
  const DetectorCase& c = GetParam();
  SsdAnchorOptions o;
  o.input_width = o.input_height = c.input;
  o.min_scale = 0.1484375f;
  o.max_scale = 0.75f;
  o.strides = c.strides;
  const auto boxes = test::read_f32(test::tensor_path(c.network, "photo.out0.f32"));
  const auto scores = test::read_f32(test::tensor_path(c.network, "photo.out1.f32"));
  auto detections =
      suppressed(decoded(boxes, scores, generate_ssd_anchors(o), c.decoding), c.nms_iou);
  const float padding[4] = {0, c.pad_y, 0, c.pad_y};
  remove_letterbox(detections, padding);
  // Fatal on purpose: the lines below index detections[0], which does not exist when nothing was
  // found.
  ASSERT_EQ(detections.size(), 1u);
  EXPECT_GE(detections[0].score, 0.5f);

  const auto ref = test::read_reference(c.media, c.model);
  const auto& frame = ref["frames"][0];
  // The model name is wrapped in std::string because comparing two const char* would compare
  // addresses. Hands are stored as a list, while face and pose are single objects; a name matching
  // neither of the first two is read as a pose.
  const auto& lms = std::string(c.model) == "hand_landmarker"   ? frame["hands"][0]["landmarks"]
                    : std::string(c.model) == "face_landmarker" ? frame["face"]["landmarks"]
                                                                : frame["pose"]["landmarks"];
  const float rx = lms[c.landmark][0], ry = lms[c.landmark][1];
  const Point2 kp = detections[0].keypoints[c.keypoint];
  EXPECT_NEAR(kp.x, rx, c.tolerance);
  EXPECT_NEAR(kp.y, ry, c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(
    Detectors, DetectorDecodingTest,
    ::testing::Values(
        // Pose keypoint 0 is the mid-hip centre; landmark 23 the left hip, half a hip width away.
        DetectorCase{"pose_detector",
                     "fullbody_warrior_pose",
                     "pose_landmarker_lite",
                     224,
                     {8, 16, 32, 32, 32},
                     {12, 4, 224, 100, 0.5f},
                     0.5f,
                     0.1665f,
                     0,
                     23,
                     0.06f},
        // Palm keypoint 0 sits at the base of the palm, a little above the wrist landmark.
        DetectorCase{"hand_detector",
                     "hand_thumb_up",
                     "hand_landmarker",
                     192,
                     {8, 16, 16, 16},
                     {18, 7, 192, 100, 0.5f},
                     0.3f,
                     (1 - 521.f / 640) / 2,
                     0,
                     0,
                     0.08f},
        DetectorCase{"face_detector",
                     "face_closeup_smile",
                     "face_landmarker",
                     128,
                     {8, 16, 16, 16},
                     {16, 6, 128, 100, 0.5f},
                     0.5f,
                     (1 - 794.f / 1200) / 2,
                     0,
                     468,
                     0.02f}));

// Builds a detection with one keypoint at (kx, 0); tests that do not look at keypoints leave kx at
// 0.
Detection box(float x, float y, float w, float h, float score, float kx = 0) {
  return Detection{x, y, w, h, score, 1, {{{kx, 0}}}};
}

// The first two boxes share 0.9 of a union of 1.1, an IoU of about 0.82, so they merge. The lead
// is the higher score, although it comes second in the input. The merged xmin is (0 * 0.6 + 0.1 *
// 0.9) / 1.5 = 0.06, and the keypoint is averaged in the same way to 0.6.
TEST(WeightedNms, MergesOverlapsIntoTheScoreWeightedMeanKeepingTheLeadScore) {
  const std::vector<Detection> in = {box(0.0f, 0, 1, 1, 0.6f, 0.0f), box(0.1f, 0, 1, 1, 0.9f, 1.0f),
                                     box(5, 5, 1, 1, 0.7f, 2.0f)};
  const auto out = suppressed(in, 0.5f);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_FLOAT_EQ(out[0].score, 0.9f);
  EXPECT_NEAR(out[0].xmin, (0.1f * 0.9f) / 1.5f, 1e-6);
  EXPECT_NEAR(out[0].keypoints[0].x, 0.9f / 1.5f, 1e-6);
  EXPECT_FLOAT_EQ(out[1].score, 0.7f);
  EXPECT_FLOAT_EQ(out[1].xmin, 5.0f);
}

TEST(WeightedNms, KeepsBoxesThatOverlapExactlyAtTheThresholdApart) {
  // IoU of these two boxes is 1/3: suppression needs IoU strictly above the threshold.
  const std::vector<Detection> in = {box(0, 0, 2, 1, 0.9f), box(1, 0, 2, 1, 0.8f)};
  // Both through one output and scratch, as a detector runs its frames.
  std::vector<Detection> out;
  NmsScratch scratch;
  // The intersection is 1 and the union 2 + 2 - 1 = 3, both exact in float, so the computed IoU
  // can equal 1.0f / 3 to the last bit.
  weighted_nms(in, 1.0f / 3, out, scratch);
  EXPECT_EQ(out.size(), 2u);
  // Now 1/3 exceeds the threshold and the pair merges. A size of 1 also shows that the two boxes
  // of the previous call were replaced, not added to.
  weighted_nms(in, 0.3f, out, scratch);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_FLOAT_EQ(out[0].score, 0.9f);
}

TEST(DecodeDetections, ClipsScoresAndKeepsThoseAtTheThreshold) {
  const std::vector<Anchor> anchors = {{0.5f, 0.5f, 1, 1}, {0.25f, 0.25f, 1, 1}};
  const std::vector<float> boxes = {0, 0, 10, 20, 5, -5, 0, 0, 10, 10, 0, 0};
  const std::vector<float> scores = {0.0f, -1000.0f};
  // Offsets are divided by the input size 10 and moved to the anchor centre: the keypoint becomes
  // (0.5 + 5 / 10, 0.5 - 5 / 10) = (1, 0), the height 20 / 10 = 2, and xmin 0.5 - 1 / 2 = 0. Raw
  // score 0 passes through the sigmoid to exactly 0.5 and is kept, while -1000 ends near 0 and is
  // dropped.
  const auto out = decoded(boxes, scores, anchors, {6, 1, 10, 100, 0.5f});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_FLOAT_EQ(out[0].score, 0.5f);
  EXPECT_FLOAT_EQ(out[0].xmin, 0.0f);
  EXPECT_FLOAT_EQ(out[0].height, 2.0f);
  EXPECT_FLOAT_EQ(out[0].keypoints[0].x, 1.0f);
  EXPECT_FLOAT_EQ(out[0].keypoints[0].y, 0.0f);
}

}  // namespace
}  // namespace orvane::vision
