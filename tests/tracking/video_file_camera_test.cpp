#include "orvane/tracking/video_file_camera.h"

#include <gtest/gtest.h>

#include <chrono>

#include "test_paths.h"

namespace orvane::tracking {
namespace {

TEST(VideoFileCamera, PlaysAtItsFrameRateAndStartsOverAtTheEnd) {
  ORVANE_REQUIRE_TESTDATA();
  // 65 frames at 5 fps.
  VideoFileCamera camera(test::testdata_dir() / "media" / "fullbody_squats.mp4");
  ASSERT_TRUE(camera.is_opened());
  camera.set_resolution({1280, 720});
  EXPECT_EQ(camera.get_resolution(), cv::Size(360, 640));
  EXPECT_DOUBLE_EQ(camera.fps(), 5.0);

  // Before start() nothing is paced: read past the end to see the file start over.
  cv::Mat frame;
  for (int i = 0; i < 66; ++i) {
    ASSERT_TRUE(camera.grab() && camera.retrieve(frame)) << "frame " << i;
    ASSERT_EQ(frame.size(), cv::Size(360, 640));
  }
  camera.start();
  const auto began = std::chrono::steady_clock::now();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(camera.grab());
  // Frame 2 after the start is due 2 / 5 s after it.
  EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(400));
  EXPECT_EQ(camera.frames_read(), 69);
  camera.stop();
  EXPECT_FALSE(camera.is_opened());
}

}  // namespace
}  // namespace orvane::tracking
