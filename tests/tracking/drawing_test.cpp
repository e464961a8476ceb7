/*
 * Draws pose, hand and face landmarks on black images and judges the result by the pixels that
 * changed. Synthetic points from one grid helper feed all three drawing functions, so no model is
 * needed. The pose test also compares a point's centre with the colour of the default style.
 */
#include "orvane/tracking/drawing.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <vector>

#include "orvane/vision/drawing_styles.h"

namespace orvane::tracking {
namespace {

using vision::NormalizedLandmark;

// Counts a pixel once if at least one of its three channels is non-zero, so the image must have
// started out black. The clone is needed because the next extractChannel writes into gray again.
int changed_pixels(const cv::Mat& image) {
  cv::Mat gray;
  cv::extractChannel(image, gray, 0);
  cv::Mat any = gray.clone();
  for (int c = 1; c < 3; ++c) {
    cv::extractChannel(image, gray, c);
    any |= gray;
  }
  return cv::countNonZero(any);
}

// Fills a 7 x 7 grid from 0.1 to 0.9 and starts over after 49 points, so the 478 face points share
// 49 places.
std::vector<NormalizedLandmark> spread(int count) {
  std::vector<NormalizedLandmark> landmarks(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    landmarks[static_cast<std::size_t>(i)].x = 0.1f + 0.8f * static_cast<float>(i % 7) / 6.0f;
    landmarks[static_cast<std::size_t>(i)].y = 0.1f + 0.8f * static_cast<float>(i / 7 % 7) / 6.0f;
  }
  return landmarks;
}

TEST(Drawing, PoseIgnoresVisibilityAndUsesThePoseStyle) {
  auto pose = spread(33);
  for (auto& point : pose) point.visibility = 0.1f;  // would hide every point in the utility
  cv::Mat image(240, 320, CV_8UC3, cv::Scalar::all(0));
  draw_pose_landmarks(image, pose);
  EXPECT_GT(changed_pixels(image), 500);
  const auto style = vision::get_default_pose_landmarks_style().at(0);
  // Point 0 lies at (0.1, 0.1), about column 32 and row 24; at() takes the row first.
  const cv::Vec3b centre =
      image.at<cv::Vec3b>(static_cast<int>(pose[0].y * 240), static_cast<int>(pose[0].x * 320));
  EXPECT_EQ(centre,
            cv::Vec3b(static_cast<uchar>(style.color[0]), static_cast<uchar>(style.color[1]),
                      static_cast<uchar>(style.color[2])));
}

TEST(Drawing, HandAndFaceDrawInPlace) {
  HandPoints2d hand{};
  const auto points = spread(21);
  for (std::size_t i = 0; i < hand.size(); ++i) hand[i] = {points[i].x, points[i].y};
  cv::Mat image(240, 320, CV_8UC3, cv::Scalar::all(0));
  draw_hand_landmarks(image, hand);
  EXPECT_GT(changed_pixels(image), 500);

  cv::Mat face_image(240, 320, CV_8UC3, cv::Scalar::all(0));
  draw_face_landmarks(face_image, spread(478));
  EXPECT_GT(changed_pixels(face_image), 500);
}

}  // namespace
}  // namespace orvane::tracking
