#include "orvane/tracking/crop.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvane::tracking {
namespace {

using vision::NormalizedLandmark;

std::vector<NormalizedLandmark> pose_with(std::initializer_list<std::pair<int, cv::Point2f>> set,
                                          cv::Point2f left_shoulder = {0.5f, 0.25f},
                                          cv::Point2f right_shoulder = {0.75f, 0.25f}) {
  std::vector<NormalizedLandmark> pose(33);
  pose[11].x = left_shoulder.x;
  pose[11].y = left_shoulder.y;
  pose[12].x = right_shoulder.x;
  pose[12].y = right_shoulder.y;
  for (const auto& [index, point] : set) {
    pose[static_cast<std::size_t>(index)].x = point.x;
    pose[static_cast<std::size_t>(index)].y = point.y;
  }
  return pose;
}

struct CropCase {
  const char* name;
  std::vector<NormalizedLandmark> pose;
  std::vector<int> indices;
  double buffer_factor;
  bool found;
  CropBox box;
  cv::Range rows;
  cv::Range cols;
};

class CropRoiTest : public ::testing::TestWithParam<CropCase> {};

TEST_P(CropRoiTest, BoxAndPixelsOf640x480Frame) {
  const CropCase& c = GetParam();
  cv::Mat frame(480, 640, CV_8UC3);
  for (int r = 0; r < frame.rows; ++r)
    for (int col = 0; col < frame.cols; ++col)
      frame.at<cv::Vec3b>(r, col) = cv::Vec3b(static_cast<uchar>(r), static_cast<uchar>(col), 7);
  const Region region = crop_roi(c.pose, c.indices, frame, c.buffer_factor);
  ASSERT_EQ(region.found, c.found);
  if (!c.found) {
    EXPECT_TRUE(region.crop.empty());
    return;
  }
  ASSERT_TRUE(region.bbox.has_value());
  EXPECT_NEAR(region.bbox->x0, c.box.x0, 1e-7);
  EXPECT_NEAR(region.bbox->y0, c.box.y0, 1e-7);
  EXPECT_NEAR(region.bbox->x1, c.box.x1, 1e-7);
  EXPECT_NEAR(region.bbox->y1, c.box.y1, 1e-7);
  EXPECT_EQ(region.crop.rows, c.rows.size());
  EXPECT_EQ(region.crop.cols, c.cols.size());
  // A view into the frame, starting at the expected pixel.
  EXPECT_EQ(region.crop.data, frame.ptr(c.rows.start, c.cols.start));
}

INSTANTIATE_TEST_SUITE_P(Regions, CropRoiTest,
                         ::testing::Values(CropCase{"HandMarginIsShoulderDistance",
                                                    pose_with({{16, {0.25f, 0.5f}},
                                                               {18, {0.5f, 0.75f}},
                                                               {20, {0.3f, 0.6f}},
                                                               {22, {0.4f, 0.7f}}}),
                                                    {16, 18, 20, 22},
                                                    -1.0,
                                                    true,
                                                    {0.0, 0.25, 0.75, 1.0},
                                                    {120, 480},
                                                    {0, 480}},
                                           CropCase{"FaceMarginIsTwiceTheLargerSide",
                                                    pose_with({{0, {0.25f, 0.25f}},
                                                               {1, {0.5f, 0.25f}},
                                                               {2, {0.3f, 0.25f}},
                                                               {3, {0.3f, 0.25f}},
                                                               {4, {0.3f, 0.25f}},
                                                               {5, {0.3f, 0.25f}},
                                                               {6, {0.3f, 0.25f}},
                                                               {7, {0.3f, 0.25f}},
                                                               {8, {0.3f, 0.25f}},
                                                               {9, {0.3f, 0.25f}},
                                                               {10, {0.3f, 0.25f}}}),
                                                    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
                                                    2.0,
                                                    true,
                                                    {0.0, 0.0, 1.0, 0.75},
                                                    {0, 360},
                                                    {0, 640}},
                                           CropCase{"HandBeyondTheLeftEdgeIsNotFound",
                                                    pose_with({{15, {-0.6f, 0.5f}},
                                                               {17, {-0.5f, 0.55f}},
                                                               {19, {-0.55f, 0.6f}},
                                                               {21, {-0.45f, 0.5f}}}),
                                                    {15, 17, 19, 21},
                                                    -1.0,
                                                    false,
                                                    {},
                                                    {},
                                                    {}},
                                           CropCase{"EmptyBoxIsNotFound",
                                                    pose_with({{16, {0.5f, 0.5f}},
                                                               {18, {0.5f, 0.5f}},
                                                               {20, {0.5f, 0.5f}},
                                                               {22, {0.5f, 0.5f}}},
                                                              {0.5f, 0.25f}, {0.5f, 0.25f}),
                                                    {16, 18, 20, 22},
                                                    -1.0,
                                                    false,
                                                    {},
                                                    {},
                                                    {}},
                                           CropCase{"BoxWithinOnePixelIsNotFound",
                                                    pose_with({{16, {0.5006f, 0.5006f}},
                                                               {18, {0.5006f, 0.5006f}},
                                                               {20, {0.5006f, 0.5006f}},
                                                               {22, {0.5006f, 0.5006f}}},
                                                              {0.5f, 0.25f}, {0.5005f, 0.25f}),
                                                    {16, 18, 20, 22},
                                                    -1.0,
                                                    false,
                                                    {},
                                                    {},
                                                    {}}),
                         [](const auto& info) { return info.param.name; });

struct OverlapCase {
  const char* name;
  CropBox left;
  CropBox right;
  bool overlap;
};

class OverlapTest : public ::testing::TestWithParam<OverlapCase> {};

TEST_P(OverlapTest, TouchingBoxesOverlap) {
  const OverlapCase& c = GetParam();
  EXPECT_EQ(boxes_overlap(c.left, c.right), c.overlap);
  EXPECT_EQ(boxes_overlap(c.right, c.left), c.overlap);
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, OverlapTest,
    ::testing::Values(
        OverlapCase{"Touching", {0.1, 0.2, 0.5, 0.6}, {0.5, 0.3, 0.9, 0.7}, true},
        OverlapCase{"Apart", {0.1, 0.2, 0.49, 0.6}, {0.5, 0.3, 0.9, 0.7}, false},
        OverlapCase{"Inside", {0.1, 0.1, 0.9, 0.9}, {0.4, 0.4, 0.5, 0.5}, true},
        OverlapCase{"AboveEachOther", {0.1, 0.1, 0.5, 0.3}, {0.2, 0.31, 0.6, 0.5}, false},
        OverlapCase{"CrossingCorners", {0.1, 0.1, 0.5, 0.5}, {0.4, 0.4, 0.8, 0.8}, true}),
    [](const auto& info) { return info.param.name; });

TEST(MergeBoxes, TakesTheOuterCorners) {
  EXPECT_EQ(merge_boxes({0.1, 0.3, 0.5, 0.6}, {0.5, 0.2, 0.9, 0.55}),
            (CropBox{0.1, 0.2, 0.9, 0.6}));
}

TEST(CropImage, CutsBoundsDownAndExcludesTheEnd) {
  cv::Mat frame(480, 640, CV_8UC3, cv::Scalar::all(0));
  const cv::Mat crop = crop_image(frame, {0.1001, 0.2, 0.5, 0.9999});
  EXPECT_EQ(crop.cols, 320 - 64);  // columns 64 to 319
  EXPECT_EQ(crop.rows, 479 - 96);  // rows 96 to 478
  EXPECT_EQ(crop.data, frame.ptr(96, 64));
}

TEST(CropRoi, MissingLandmarkIsAnErrorNamingIt) {
  std::vector<NormalizedLandmark> pose(11);
  cv::Mat frame(10, 10, CV_8UC3);
  try {
    (void)crop_roi(pose, kLeftHandPoseIndices, frame, -1.0);
    FAIL() << "expected an error";
  } catch (const std::out_of_range& error) {
    EXPECT_NE(std::string(error.what()).find("pose landmark"), std::string::npos);
  }
}

}  // namespace
}  // namespace orvane::tracking
