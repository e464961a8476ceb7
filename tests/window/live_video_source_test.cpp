// A video file as the window's live source, with the real Detector and a stand-in camera that
// is another video: the two differ in shape, so every /MP/AUX message tells its source. Without
// cameras the video is the only live source.

#include "orvane/tracking/detector.h"
#include "orvane/tracking/video_file_camera.h"
#include "orvane/window/live_and_video_parts.h"
#include "test_paths.h"
#include "window_fixture.h"

#include <gmock/gmock.h>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>

#include <bit>
#include <cstring>

namespace orvane::window::test {
namespace {

// 640 x 480 stands in for the camera; 1280 x 720 is the chosen video.
constexpr float kCameraYScale = 480.0f / 640.0f;
constexpr float kVideoYScale = 720.0f / 1280.0f;
constexpr int kVideoEntry = 2;  // after the cameras "Front" and "Side"
// A face result takes a few frames once a session starts on these two-core machines.
constexpr int kSourceWaitMs = 60000;

fs::path media(const char* name) { return orvane::test::testdata_dir() / "media" / name; }

// The float argument of an "/MP/AUX" datagram ("/MP/AUX" padded to 8 bytes, ",f" to 4, then the
// big-endian float), or nothing for another message.
std::optional<float> aux_y_scale(const std::vector<std::byte>& datagram) {
  if (datagram.size() != 16 ||
      std::strcmp(reinterpret_cast<const char*>(datagram.data()), "/MP/AUX"))
    return std::nullopt;
  std::uint32_t bits = 0;
  std::memcpy(&bits, datagram.data() + 12, sizeof bits);
  return std::bit_cast<float>(__builtin_bswap32(bits));
}

// Without cameras: the window starts in video-only mode.
class LiveVideoTest : public WindowTest {
 protected:
  void SetUp() override {
    ORVANE_REQUIRE_TESTDATA();
    for (const char* bundle :
         {"pose_landmarker_lite.task", "hand_landmarker.task", "face_landmarker.task"})
      ORVANE_REQUIRE_MODEL(bundle);
  }

  // The window goes before the live tracking it holds.
  void TearDown() override {
    if (window) window->close_app();
    window.reset();
  }

  void open_window_on_detector() {
    window = std::make_unique<Interface>(shell, sender, processing, prompts);
    detector = std::make_unique<tracking::Detector>(orvane::test::executable_dir(),
                                                    source.detector_options());
    live = std::make_unique<DetectorLiveTracking>(*detector, source);
    window->show();
    window->start(*live);
  }

  // Chooses an entry of the camera combo box as its list does.
  void activate(int entry) {
    auto& combo = widget<QComboBox>("camera_combobox");
    combo.setCurrentIndex(entry);
    emit combo.textActivated(combo.itemText(entry));
  }

  // Waits for the first /MP/AUX from a source, keeping the window's events going; the
  // y-scales seen before it are returned.
  std::vector<float> until_aux(float y_scale) {
    std::vector<float> seen;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < kSourceWaitMs) {
      QApplication::processEvents();
      const auto datagram = receiver.receive(20);
      if (!datagram) continue;
      const auto aux = aux_y_scale(*datagram);
      if (!aux) continue;
      if (*aux == y_scale) return seen;
      seen.push_back(*aux);
    }
    ADD_FAILURE() << "no /MP/AUX with y-scale " << y_scale;
    return seen;
  }

  // Checks that the next `count` /MP/AUX messages all come from the source with `y_scale`.
  void expect_only_aux_of(float y_scale, int count) {
    for (int received = 0; received < count;) {
      QApplication::processEvents();
      const auto datagram = receiver.receive(2000);
      ASSERT_TRUE(datagram) << "the stream stopped";
      if (const auto aux = aux_y_scale(*datagram)) {
        EXPECT_EQ(*aux, y_scale);
        ++received;
      }
    }
  }

  // The messages/s figure of the status line.
  long shown_rate() {
    const QString text = widget<QLabel>("status_line").text();
    const auto words = text.split(' ', Qt::SkipEmptyParts);
    return words.size() >= 2 ? words[words.size() - 2].toLong() : -1;
  }

  LiveSource source{[](int, int) {
    return std::make_unique<tracking::VideoFileCamera>(media("webcam_sign_language_c.mp4"));
  }};
  std::unique_ptr<tracking::Detector> detector;
  std::unique_ptr<DetectorLiveTracking> live;
};

class LiveVideoSourceTest : public LiveVideoTest {
 protected:
  void SetUp() override {
    LiveVideoTest::SetUp();
    with_cameras();
    shell.current_resolution = "640 x 480";
  }
};

TEST_F(LiveVideoSourceTest, AVideoFileStreamsLiveAndSwitchingSourcesLeavesOneSession) {
  open_window_on_detector();
  until_aux(kCameraYScale);
  auto& combo = widget<QComboBox>("camera_combobox");
  ASSERT_EQ(combo.count(), 3);
  EXPECT_EQ(combo.itemText(kVideoEntry), "Video file...");

  const fs::path video = media("webcam_hand_gestures.mp4");
  prompts.answers = {video};
  activate(kVideoEntry);
  EXPECT_EQ(prompts.file_chooser_title, "Open a Video");
  EXPECT_EQ(combo.currentIndex(), kVideoEntry);
  EXPECT_EQ(read_file(selected_camera_file()),
            "0\n640 x 480\nCAP_ANY\nTrue\nFalse\nvideo_file=" + video.string() + "\n");
  until_aux(kVideoYScale);
  EXPECT_TRUE(QTest::qWaitFor([&] { return shown_rate() > 0; }, 5000));
  EXPECT_THAT(widget<QLabel>("status_line").text().toStdString(),
              ::testing::StartsWith("Sending to: 127.0.0.1:" + std::to_string(receiver.port())));

  activate(0);
  EXPECT_EQ(combo.currentText(), "Front");
  EXPECT_EQ(read_file(selected_camera_file()), "0\n640 x 480\nCAP_ANY\nTrue\nFalse\n");
  until_aux(kCameraYScale);

  prompts.answers = {video};
  activate(kVideoEntry);
  // The camera's session ended before the video's began: nothing of it follows.
  until_aux(kVideoYScale);
  expect_only_aux_of(kVideoYScale, 60);
  EXPECT_TRUE(detector->is_processing());
}

TEST_F(LiveVideoSourceTest, CancellingTheChooserKeepsTheSourceInUse) {
  open_window_on_detector();
  prompts.answers = {std::nullopt};
  activate(kVideoEntry);
  EXPECT_EQ(widget<QComboBox>("camera_combobox").currentText(), "Front");
  EXPECT_TRUE(detector->is_processing());
  until_aux(kCameraYScale);
}

TEST_F(LiveVideoSourceTest, ARememberedVideoThatNoLongerOpensGivesTheChoiceBackToTheCamera) {
  shell.video_file = root.path() / "moved away.mp4";
  open_window_on_detector();
  ASSERT_EQ(prompts.boxes.size(), 1u);
  EXPECT_EQ(prompts.boxes[0].kind, "error");
  EXPECT_THAT(prompts.boxes[0].text, ::testing::HasSubstr("moved away.mp4"));
  EXPECT_EQ(widget<QComboBox>("camera_combobox").currentText(), "Front");
  EXPECT_EQ(read_file(selected_camera_file()), "0\n640 x 480\nCAP_ANY\nTrue\nFalse\n");
  EXPECT_TRUE(detector->is_processing());
  until_aux(kCameraYScale);
}

TEST_F(LiveVideoTest, WithoutACameraTheLiveLayoutStreamsAChosenVideo) {
  open_window_on_detector();
  QTest::mouseClick(&widget<QPushButton>("source_Live"), Qt::LeftButton);
  EXPECT_FALSE(detector->is_processing());

  const fs::path video = media("webcam_hand_gestures.mp4");
  prompts.answers = {video};
  activate(0);
  EXPECT_EQ(widget<QComboBox>("camera_combobox").currentText(), "webcam_hand_gestures.mp4");
  EXPECT_THAT(read_file(selected_camera_file()),
              ::testing::EndsWith("video_file=" + video.string() + "\n"));
  // The stand-in camera never opens: every frame comes from the video.
  EXPECT_THAT(until_aux(kVideoYScale), ::testing::IsEmpty());
  expect_only_aux_of(kVideoYScale, 30);
  EXPECT_TRUE(QTest::qWaitFor([&] { return shown_rate() > 0; }, 5000));
  EXPECT_THAT(widget<QLabel>("status_line").text().toStdString(),
              ::testing::StartsWith("Sending to: 127.0.0.1:" + std::to_string(receiver.port())));
}

}  // namespace
}  // namespace orvane::window::test
