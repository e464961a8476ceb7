// The window with the real Detector, video files standing in for the cameras.

#include "orvane/tracking/detector.h"
#include "orvane/tracking/video_file_camera.h"
#include "orvane/window/live_and_video_parts.h"
#include "test_paths.h"
#include "window_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTimer>

namespace orvane::window::test {
namespace {

// Runs the window on a real Detector and switches between two fake cameras, so that a session ends
// and a new one begins while the window stays open. The sizes of the canvas and its image tell
// which session is shown, and the count of 33 ms timers tells whether a restart left a second
// refresh behind. Hiding the webcam and then leaving the live layout must each leave no such timer
// running.
constexpr int kWaitMs = 30000;

// The window's timers that run now at the preview's 33 ms.
int active_refreshes(const Interface& window) {
  int active = 0;
  for (const QTimer* timer : window.findChildren<QTimer*>())
    if (timer->isActive() && timer->interval() == 33) ++active;
  return active;
}

// Whether the canvas shows the newest image the session stored.
bool shows_newest_preview(Interface& window, const tracking::Detector& detector) {
  const auto newest = detector.preview_image();
  if (!newest) return false;
  // The QImage borrows the pixels of newest, which must therefore outlive it. The step is passed
  // because rows may be padded beyond cols * 3 bytes.
  const QImage expected(newest->data, newest->cols, newest->rows,
                        static_cast<qsizetype>(newest->step), QImage::Format_RGB888);
  return window.canvas().image() == expected;
}

TEST_F(WindowTest, LivePreviewFollowsTheNewestSessionWithOneRefreshThroughRestarts) {
  ORVANE_REQUIRE_TESTDATA();
  for (const char* bundle :
       {"pose_landmarker_lite.task", "hand_landmarker.task", "face_landmarker.task"})
    ORVANE_REQUIRE_MODEL(bundle);
  // "Front" delivers 640 x 480, "Side" 1280 x 720, so each session's preview has its own size.
  with_cameras();
  LiveSource source([](int webcam_id, int) {
    const char* video = webcam_id == 0 ? "webcam_sign_language_c.mp4" : "webcam_hand_gestures.mp4";
    return std::make_unique<tracking::VideoFileCamera>(orvane::test::testdata_dir() / "media" /
                                                       video);
  });
  window = std::make_unique<Interface>(shell, sender, processing, prompts);
  tracking::Detector detector(orvane::test::executable_dir(), source.detector_options());
  DetectorLiveTracking live(detector, source);
  window->show();
  window->start(live);

  auto& cameras = widget<QComboBox>("camera_combobox");
  // Both are 320 wide with the height in proportion: 480 * 320 / 640 = 240 and 720 * 320 / 1280 =
  // 180.
  const QSize preview_sizes[] = {QSize(320, 240), QSize(320, 180)};
  for (int session = 0; session < 5; ++session) {
    const int camera = session % 2;
    if (session > 0) {
      cameras.setCurrentIndex(camera);
      // setCurrentIndex does not emit textActivated, which Qt keeps for a user's choice, so the
      // test emits it.
      emit cameras.textActivated(cameras.itemText(camera));
    }
    SCOPED_TRACE("session " + std::to_string(session));
    ASSERT_TRUE(detector.is_processing());
    EXPECT_EQ(window->canvas().size(), preview_sizes[camera]);
    EXPECT_EQ(active_refreshes(*window), 1);
    // The canvas may trail the detector by a refresh, so the comparison is repeated while events
    // run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shows_newest_preview(*window, detector); }, kWaitMs));
    EXPECT_EQ(window->canvas().image().size(), preview_sizes[camera]);
    EXPECT_EQ(active_refreshes(*window), 1);
  }

  widget<QCheckBox>("hide_webcam").click();
  EXPECT_TRUE(detector.is_processing());
  EXPECT_EQ(window->canvas().size(), QSize(0, 0));
  EXPECT_EQ(read_file(hide_webcam_file()), "True");
  EXPECT_EQ(active_refreshes(*window), 0);

  QTest::mouseClick(&widget<QPushButton>("source_Video"), Qt::LeftButton);
  EXPECT_FALSE(detector.is_processing());
  EXPECT_EQ(active_refreshes(*window), 0);

  // The fixture owns the window, which would outlive the local live and detector it uses, so it
  // goes first.
  window->close_app();
  window.reset();
}

}  // namespace
}  // namespace orvane::window::test
