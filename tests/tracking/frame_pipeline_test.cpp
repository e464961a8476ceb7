/*
 * Checks how a pose is turned into the image regions cut out for the hand and face models. Each
 * case places the two hands in a synthetic pose, runs cut_frame_crops on a black 640 x 480 frame
 * and compares the boxes, given as fractions of the frame, with the expected ones. The cases
 * differ only in the hands, so the face box stays the same throughout.
 */
#include "orvane/tracking/frame_pipeline.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvane::tracking {
namespace {

using vision::NormalizedLandmark;

// Shoulders 0.1 apart (the hands' margin), the face points around (0.5, 0.2), and each hand's
// four points at one spot.
std::vector<NormalizedLandmark> pose_with_hands(cv::Point2f left_hand, cv::Point2f right_hand) {
  std::vector<NormalizedLandmark> pose(33);
  for (int index : kFacePoseIndices) {
    // Odd and even indices go to opposite sides of 0.5, which gives the face its width of 0.04.
    // All of them share one y, so the height of the face box comes from the margin alone.
    pose[static_cast<std::size_t>(index)].x = index % 2 ? 0.48f : 0.52f;
    pose[static_cast<std::size_t>(index)].y = 0.2f;
  }
  pose[11].x = 0.45f;
  pose[12].x = 0.55f;
  pose[11].y = pose[12].y = 0.3f;
  for (int index : kLeftHandPoseIndices) {
    pose[static_cast<std::size_t>(index)].x = left_hand.x;
    pose[static_cast<std::size_t>(index)].y = left_hand.y;
  }
  for (int index : kRightHandPoseIndices) {
    pose[static_cast<std::size_t>(index)].x = right_hand.x;
    pose[static_cast<std::size_t>(index)].y = right_hand.y;
  }
  return pose;
}

// The crop must be present exactly when a box is expected. A failed ASSERT leaves only this
// helper, so the caller still checks its other crops. The pixel size is compared with a fresh cut
// from the same box, which ties the image to the reported coordinates.
void expect_crop(const cv::Mat& frame, const std::optional<Crop>& crop,
                 const std::optional<CropBox>& box, const char* which) {
  ASSERT_EQ(crop.has_value(), box.has_value()) << which;
  if (!box) return;
  EXPECT_NEAR(crop->bbox.x0, box->x0, 1e-6) << which;
  EXPECT_NEAR(crop->bbox.y0, box->y0, 1e-6) << which;
  EXPECT_NEAR(crop->bbox.x1, box->x1, 1e-6) << which;
  EXPECT_NEAR(crop->bbox.y1, box->y1, 1e-6) << which;
  EXPECT_EQ(crop->pixels.size(), crop_image(frame, crop->bbox).size()) << which;
}

struct CropsCase {
  const char* name;
  cv::Point2f left_hand;
  cv::Point2f right_hand;
  std::optional<CropBox> both_hands;
  std::optional<CropBox> left;
  std::optional<CropBox> right;
};

class FrameCropsTest : public ::testing::TestWithParam<CropsCase> {};

TEST_P(FrameCropsTest, HandsGoMergedOrOnePerSideAndTheFaceAlways) {
  const CropsCase& c = GetParam();
  const cv::Mat frame(480, 640, CV_8UC3, cv::Scalar::all(0));
  const FrameCrops crops = cut_frame_crops(pose_with_hands(c.left_hand, c.right_hand), frame);
  expect_crop(frame, crops.both_hands, c.both_hands, "both hands");
  expect_crop(frame, crops.left_hand, c.left, "left hand");
  expect_crop(frame, crops.right_hand, c.right, "right hand");
  // Face points span 0.04 across, so the margin is 0.08.
  expect_crop(frame, crops.face, CropBox{0.40, 0.12, 0.60, 0.28}, "face");
}

INSTANTIATE_TEST_SUITE_P(Hands, FrameCropsTest,
                         ::testing::Values(CropsCase{"Apart",
                                                     {0.2f, 0.6f},
                                                     {0.8f, 0.6f},
                                                     std::nullopt,
                                                     CropBox{0.1, 0.5, 0.3, 0.7},
                                                     CropBox{0.7, 0.5, 0.9, 0.7}},
                                           CropsCase{"TouchingBoxesAreMerged",
                                                     {0.4f, 0.6f},
                                                     {0.6f, 0.6f},
                                                     CropBox{0.3, 0.5, 0.7, 0.7},
                                                     std::nullopt,
                                                     std::nullopt},
                                           CropsCase{"OneSideOutsideTheFrame",
                                                     {0.2f, 0.6f},
                                                     {-0.5f, 0.6f},
                                                     std::nullopt,
                                                     CropBox{0.1, 0.5, 0.3, 0.7},
                                                     std::nullopt}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace orvane::tracking
