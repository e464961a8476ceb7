// The window with the real Detector, a video file standing in for the camera.

#include "orvane/tracking/detector.h"
#include "orvane/tracking/video_file_camera.h"
#include "orvane/window/live_and_video_parts.h"
#include "test_paths.h"
#include "window_fixture.h"

#include <QCheckBox>
#include <QPushButton>

namespace orvane::window::test {
namespace {

TEST_F(WindowTest, LivePreviewRestartsAndStopsWithTheWindow) {
  ORVANE_REQUIRE_TESTDATA();
  for (const char* bundle :
       {"pose_landmarker_lite.task", "hand_landmarker.task", "face_landmarker.task"})
    ORVANE_REQUIRE_MODEL(bundle);
  with_cameras();
  LiveSource source([](int, int) {
    return std::make_unique<tracking::VideoFileCamera>(orvane::test::testdata_dir() / "media" /
                                                       "webcam_hand_gestures.mp4");
  });
  window = std::make_unique<Interface>(shell, sender, processing, prompts);
  tracking::Detector detector(orvane::test::executable_dir(), window.get(), &window->canvas(),
                              source.detector_options());
  DetectorLiveTracking live(detector, source);
  window->show();
  window->start(live);
  EXPECT_TRUE(detector.is_processing());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window->canvas().image().isNull(); }, 30000));
  EXPECT_EQ(window->canvas().size(), QSize(320, 180));

  widget<QCheckBox>("hide_webcam").click();
  EXPECT_TRUE(detector.is_processing());
  EXPECT_EQ(window->canvas().size(), QSize(0, 0));
  EXPECT_EQ(read_file(hide_webcam_file()), "True");

  QTest::mouseClick(&widget<QPushButton>("source_Video"), Qt::LeftButton);
  EXPECT_FALSE(detector.is_processing());

  window->close_app();
  window.reset();
}

}  // namespace
}  // namespace orvane::window::test
