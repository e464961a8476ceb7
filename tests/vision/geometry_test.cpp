#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "projection.h"
#include "rects.h"

namespace orvane::vision {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;

TEST(NormalizeRadians, WrapsIntoMinusPiToPi) {
  EXPECT_FLOAT_EQ(normalize_radians(0.5f), 0.5f);
  EXPECT_NEAR(normalize_radians(3 * kPi / 2), -kPi / 2, 1e-6);
  EXPECT_NEAR(normalize_radians(-3 * kPi / 2), kPi / 2, 1e-6);
  // 90 "radians", the palm's target angle, is 90 - 14·2π.
  EXPECT_NEAR(normalize_radians(90.0f), 90.0f - 28 * kPi, 1e-4);
}

TEST(RotationFromPoints, UprightVectorGivesZeroForA90DegreeTarget) {
  const ImageSize size{640, 480};
  // From (0.5, 0.8) up to (0.5, 0.2): the vector points up the image.
  EXPECT_NEAR(rotation_from_points({0.5f, 0.8f}, {0.5f, 0.2f}, kPi / 2, size), 0.0f, 1e-6);
  // Pointing right: the crop must turn by -90° to bring it upright.
  EXPECT_NEAR(rotation_from_points({0.2f, 0.5f}, {0.8f, 0.5f}, kPi / 2, size), kPi / 2, 1e-6);
}

TEST(TransformRect, ShiftsAlongTheRotatedAxisThenSquaresAndScales) {
  const ImageSize size{200, 100};
  const NormRect r{0.5f, 0.5f, 0.2f, 0.2f, 0.0f};
  const NormRect t = transform_rect(r, {2.0f, 2.0f, 0.0f, -0.5f, true}, size);
  EXPECT_FLOAT_EQ(t.y_center, 0.4f);
  // Long side 0.2 · 200 = 40 px → w 0.2, h 0.4, then ×2.
  EXPECT_FLOAT_EQ(t.width, 0.4f);
  EXPECT_FLOAT_EQ(t.height, 0.8f);
  const NormRect turned =
      transform_rect({0.5f, 0.5f, 0.2f, 0.4f, kPi / 2}, {1, 1, 0, -0.5f, false}, size);
  // With the crop turned by 90°, "up" in the crop is +x in the image.
  EXPECT_NEAR(turned.x_center, 0.5f + 100 * 0.4f * 0.5f / 200, 1e-6);
  EXPECT_NEAR(turned.y_center, 0.5f, 1e-6);
}

TEST(Association, DetectorWinsReplacesOverlappedRectsTrackedWinsKeepsThem) {
  const NormRect tracked{0.5f, 0.5f, 0.2f, 0.2f, 0};
  const NormRect same{0.51f, 0.5f, 0.2f, 0.2f, 0};
  const NormRect other{0.1f, 0.1f, 0.1f, 0.1f, 0};
  // One list for both answers: each call overwrites what the one before left in it.
  std::vector<NormRect> dw{other, other, other};
  associate_detector_wins({tracked}, {same, other}, 0.5f, dw);
  ASSERT_EQ(dw.size(), 2u);
  EXPECT_FLOAT_EQ(dw[0].x_center, 0.51f);
  EXPECT_FLOAT_EQ(dw[1].x_center, 0.1f);
  std::vector<NormRect>& tw = dw;
  associate_tracked_wins({tracked}, {same, other}, 0.5f, tw);
  ASSERT_EQ(tw.size(), 2u);
  EXPECT_FLOAT_EQ(tw[0].x_center, 0.5f);
  EXPECT_FLOAT_EQ(tw[1].x_center, 0.1f);
}

TEST(Association, SelectedRegionsFollowTheAssociationAndStopAtTheCount) {
  const NormRect tracked{0.5f, 0.5f, 0.2f, 0.2f, 0};
  const NormRect same{0.51f, 0.5f, 0.2f, 0.2f, 0};
  const NormRect other{0.1f, 0.1f, 0.1f, 0.1f, 0};
  std::vector<NormRect> regions;
  select_regions(Association::kNone, {tracked}, {same, other}, 0.5f, 2, regions);
  ASSERT_EQ(regions.size(), 2u);
  EXPECT_FLOAT_EQ(regions[0].x_center, 0.51f);
  select_regions(Association::kTrackedWins, {tracked}, {same, other}, 0.5f, 1, regions);
  ASSERT_EQ(regions.size(), 1u);
  EXPECT_FLOAT_EQ(regions[0].x_center, 0.5f);
  select_regions(Association::kDetectorWins, {tracked}, {same, other}, 0.5f, 1, regions);
  ASSERT_EQ(regions.size(), 1u);
  EXPECT_FLOAT_EQ(regions[0].x_center, 0.51f);
}

TEST(RotatedBoundingRect, BoundsPointsInTheRotatedFrame) {
  const ImageSize size{100, 100};
  // A diagonal segment seen in a frame turned by 45°: thin along one axis.
  const std::vector<Point2> points = {{0.2f, 0.2f}, {0.8f, 0.8f}};
  const NormRect r = rotated_bounding_rect(points, kPi / 4, size);
  EXPECT_NEAR(r.x_center, 0.5f, 1e-6);
  EXPECT_NEAR(r.y_center, 0.5f, 1e-6);
  EXPECT_NEAR(r.width, 0.6f * std::sqrt(2.0f), 1e-5);
  EXPECT_NEAR(r.height, 0.0f, 1e-5);
}

TEST(Projection, RectAndMatrixProjectionsAgreeOnASquareRect) {
  const ImageSize size{400, 200};
  const NormRect rect{0.4f, 0.6f, 0.25f, 0.5f, 0.3f};  // 100 x 100 pixels
  std::vector<RawLandmark> a = {{0.1f, 0.2f, 0.3f, 0, 0}, {0.9f, 0.7f, -0.1f, 0, 0}};
  std::vector<RawLandmark> b = a;
  project_through_rect(a, rect);
  project_through_matrix(b, rect, size);
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_NEAR(a[i].x, b[i].x, 1e-6);
    EXPECT_NEAR(a[i].y, b[i].y, 1e-6);
  }
  // The matrix variant scales z by the projected x axis: |(cos, sin·W/H)|·w.
  const float expected_z =
      0.3f * 0.25f * std::hypot(std::cos(0.3f), std::sin(0.3f) * 400.0f / 200.0f);
  EXPECT_NEAR(b[0].z, expected_z, 1e-6);
  EXPECT_NEAR(a[0].z, 0.3f * 0.25f, 1e-6);
}

TEST(HeatmapRefinement, MovesALandmarkToTheWeightedPeakOnlyWhenConfident) {
  const int size = 64, channels = 2;
  std::vector<float> heat(size * size * channels, -10.0f);
  heat[(20 * size + 30) * channels + 0] = 10.0f;  // landmark 0: a sure peak at row 20, col 30
  heat[(20 * size + 30) * channels + 1] = -1.0f;  // landmark 1: below 0.5 confidence
  std::vector<RawLandmark> lms = {{31.5f / 64, 21.5f / 64, 0.1f, 0, 0},
                                  {31.5f / 64, 21.5f / 64, 0.1f, 0, 0}};
  refine_from_heatmap(lms, heat, size, channels, 7, 0.5f);
  EXPECT_NEAR(lms[0].x, 30.0f / 64, 1e-3);
  EXPECT_NEAR(lms[0].y, 20.0f / 64, 1e-3);
  EXPECT_FLOAT_EQ(lms[1].x, 31.5f / 64);
  EXPECT_FLOAT_EQ(lms[0].z, 0.1f);
}

}  // namespace
}  // namespace orvane::vision
