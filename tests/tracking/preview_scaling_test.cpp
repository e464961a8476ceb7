/*
 * Checks that scale_preview gives exactly the pixels cv::resize gives with its default
 * interpolation. Each case fills a frame with random bytes, scales it both ways and demands a
 * largest difference of zero.
 */
#include "orvane/tracking/preview_scaling.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <string>

namespace orvane::tracking {
namespace {

struct ScalingCase {
  cv::Size frame;
  cv::Size preview;
};

class PreviewScaling : public ::testing::TestWithParam<ScalingCase> {};

TEST_P(PreviewScaling, GivesCvResizesPixels) {
  const ScalingCase c = GetParam();
  cv::Mat frame(c.frame, CV_8UC3);
  // The upper bound is exclusive, so the bytes range from 0 to 255.
  cv::randu(frame, 0, 256);
  cv::Mat expected;
  cv::resize(frame, expected, c.preview);
  cv::Mat preview;
  scale_preview(frame, c.preview, preview);
  // The size is asserted first because cv::norm throws on matrices of different sizes.
  ASSERT_EQ(preview.size(), c.preview);
  EXPECT_EQ(cv::norm(preview, expected, cv::NORM_INF), 0.0);
}

// Factors 2 (OpenCV averages the blocks), 4 and 6 (even: two middle pixels), 3 (odd: the middle
// one), and sizes that are no whole multiple (OpenCV's own scaling).
INSTANTIATE_TEST_SUITE_P(
    CameraSizes, PreviewScaling,
    ::testing::Values(ScalingCase{{640, 480}, {320, 240}}, ScalingCase{{1280, 720}, {320, 180}},
                      ScalingCase{{1920, 1080}, {320, 180}}, ScalingCase{{960, 540}, {320, 180}},
                      ScalingCase{{800, 600}, {320, 240}}, ScalingCase{{640, 481}, {320, 240}}),
    [](const ::testing::TestParamInfo<ScalingCase>& info) {
      // GoogleTest accepts only letters, digits and underscores here, hence names such as
      // 640x480_to_320x240.
      const ScalingCase& c = info.param;
      return std::to_string(c.frame.width) + "x" + std::to_string(c.frame.height) + "_to_" +
             std::to_string(c.preview.width) + "x" + std::to_string(c.preview.height);
    });

}  // namespace
}  // namespace orvane::tracking
