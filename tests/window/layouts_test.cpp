// The webcam and video layouts, the camera device panel, and which triggers restart live
// tracking and write which settings file.

#include "orvane/window/look.h"
#include "window_fixture.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFontDatabase>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>

namespace orvane::window::test {
namespace {

using Frames = std::vector<std::string>;
using Calls = std::vector<std::string>;

class LayoutsTest : public WindowTest {
 public:
  QAction& menu_item(const char* name) {
    auto* item = window->findChild<QAction*>(name);
    if (!item) throw std::runtime_error(std::string("no menu item ") + name);
    return *item;
  }
  void choose(QComboBox& combobox, const QString& text) {
    const int index = combobox.findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    combobox.setCurrentIndex(index);
    emit combobox.textActivated(text);
  }
  bool settings_written() const { return fs::exists(selected_camera_file()); }
};

TEST_F(LayoutsTest, StartsInTheWebcamLayoutWithLiveTracking) {
  with_cameras();
  window = std::make_unique<Interface>(shell, sender, processing, prompts);
  window->start(tracking);
  EXPECT_EQ(window->shown_frames(), (Frames{"source", "image", "camera_device"}));
  EXPECT_EQ(window->shown_menu(), &window->menubar_webcam());
  EXPECT_EQ(tracking.calls, (Calls{"start"}));
  const auto& settings = *tracking.last_settings;
  EXPECT_EQ(settings.capture_mode, "Max");
  EXPECT_EQ(settings.resolution, cv::Size(640, 360));
  EXPECT_EQ(settings.flip_code, 1);
  EXPECT_EQ(settings.port, receiver.port());
  EXPECT_FALSE(settings_written());
  EXPECT_TRUE(widget<QPushButton>("source_Webcam").isChecked());
  EXPECT_EQ(widget<QComboBox>("camera_combobox").currentText(), "Front");
  EXPECT_EQ(widget<QComboBox>("resolution_combobox").currentText(), "640 x 360");
}

TEST_F(LayoutsTest, VideoToggleStopsAndShowsTheChoosersOnly) {
  with_cameras();
  open_window();
  QTest::mouseClick(&widget<QPushButton>("source_Video"), Qt::LeftButton);
  EXPECT_EQ(tracking.calls, (Calls{"stop"}));
  EXPECT_EQ(window->shown_frames(), (Frames{"source", "source_selection", "input_video_buttons"}));
  EXPECT_EQ(window->shown_menu(), &window->menubar_video());
  EXPECT_FALSE(widget<QFrame>("camera_device").isVisible());

  QTest::mouseClick(&widget<QRadioButton>("source_existing_project"), Qt::LeftButton);
  EXPECT_EQ(window->shown_frames(), (Frames{"source", "source_selection", "project_buttons"}));

  QTest::mouseClick(&widget<QPushButton>("source_Webcam"), Qt::LeftButton);
  EXPECT_EQ(tracking.calls, (Calls{"stop", "start"}));
  EXPECT_EQ(window->shown_frames(), (Frames{"source", "image", "camera_device"}));
  EXPECT_FALSE(settings_written());
}

TEST_F(LayoutsTest, TheCameraBoxNamesTheVideoInUse) {
  with_cameras();
  open_window();
  auto& sources = widget<QComboBox>("camera_combobox");
  prompts.answers = {root.path() / "clip.mp4"};
  choose(sources, "Video file...");
  EXPECT_EQ(sources.currentText(), "clip.mp4");
  EXPECT_EQ(sources.count(), 3);

  choose(sources, "Side");
  EXPECT_EQ(sources.itemText(2), "Video file...");
}

// Without a camera or a video there is no live picture: the canvas says what to do instead of
// keeping the project's last frame.
TEST_F(LayoutsTest, LiveWithoutASourceShowsAnEmptyCanvasWithAHint) {
  const fs::path project = root.path() / "project";
  FakeProcessing::write_project(project, 3);
  open_window();
  QTest::mouseClick(&widget<QRadioButton>("source_existing_project"), Qt::LeftButton);
  prompts.answers = {project};
  QTest::mouseClick(&widget<QPushButton>("project_folder"), Qt::LeftButton);
  ASSERT_FALSE(window->canvas().image().isNull());

  QTest::mouseClick(&widget<QPushButton>("source_Live"), Qt::LeftButton);
  EXPECT_TRUE(window->canvas().image().isNull());
  EXPECT_EQ(window->canvas().text(), "Choose a video file in the box below to track it live.");
  EXPECT_EQ(window->canvas().size(), QSize(FrameCanvas::kWidth, FrameCanvas::kHeight));

  QTest::mouseClick(&widget<QPushButton>("source_Video"), Qt::LeftButton);
  EXPECT_TRUE(window->canvas().text().isEmpty());
  EXPECT_EQ(shown_frame(), 1u);
  QTest::mouseClick(&widget<QPushButton>("source_Live"), Qt::LeftButton);
  prompts.answers = {root.path() / "clip.mp4"};
  choose(widget<QComboBox>("camera_combobox"), "Video file...");
  EXPECT_TRUE(window->canvas().text().isEmpty());
}

TEST_F(LayoutsTest, WebcamToggleInTheWebcamLayoutRestarts) {
  with_cameras();
  open_window();
  QTest::mouseClick(&widget<QPushButton>("source_Webcam"), Qt::LeftButton);
  EXPECT_EQ(tracking.calls, (Calls{"start"}));
}

TEST_F(LayoutsTest, VideoOnlyModeStartsInTheVideoLayoutAndTracksOnlyAChosenVideo) {
  window = std::make_unique<Interface>(shell, sender, processing, prompts);
  window->start(tracking);
  EXPECT_EQ(window->shown_frames(), (Frames{"source", "source_selection", "input_video_buttons"}));
  EXPECT_EQ(window->shown_menu(), &window->menubar_video());
  EXPECT_EQ(window->menubar_video().actions().size(), 3);
  EXPECT_EQ(window->findChild<QPushButton*>("source_Webcam"), nullptr);
  EXPECT_TRUE(widget<QPushButton>("source_Video").isChecked());
  EXPECT_EQ(tracking.calls, (Calls{"stop"}));
  tracking.calls.clear();

  QTest::mouseClick(&widget<QPushButton>("source_Live"), Qt::LeftButton);
  EXPECT_EQ(window->shown_frames(), (Frames{"source", "image", "camera_device"}));
  EXPECT_EQ(window->shown_menu(), &window->menubar_webcam());
  EXPECT_TRUE(tracking.calls.empty());
  auto& sources = widget<QComboBox>("camera_combobox");
  ASSERT_EQ(sources.count(), 1);
  EXPECT_EQ(sources.currentText(), "Video file...");
  EXPECT_FALSE(widget<QComboBox>("resolution_combobox").isVisible());
  EXPECT_FALSE(settings_written());

  const fs::path video = root.path() / "clip.mp4";
  prompts.answers = {video};
  choose(sources, "Video file...");
  EXPECT_EQ(tracking.calls, (Calls{"stop", "start"}));
  EXPECT_EQ(tracking.last_video_file, video);
  EXPECT_EQ(sources.toolTip().toStdString(), video.string());
  EXPECT_EQ(read_file(selected_camera_file()),
            "0\n640 x 360\nCAP_ANY\nTrue\nFalse\nvideo_file=" + video.string() + "\n");

  QTest::mouseClick(&widget<QPushButton>("source_Video"), Qt::LeftButton);
  QTest::mouseClick(&widget<QPushButton>("source_Live"), Qt::LeftButton);
  EXPECT_EQ(tracking.calls, (Calls{"stop", "start", "stop", "start"}));
  EXPECT_EQ(tracking.last_video_file, video);
}

struct RestartCase {
  const char* trigger;
  std::function<void(LayoutsTest&, Interface&)> act;
  const char* file;  // written
};

class RestartTable : public LayoutsTest, public ::testing::WithParamInterface<RestartCase> {};

TEST_P(RestartTable, RestartsLiveTrackingAndWritesOneFile) {
  with_cameras();
  shell.camera_info["CAP_DSHOW"] = shell.camera_info["CAP_ANY"];
  shell.capture_api_backends = app::cap_dshow();
  open_window();
  GetParam().act(*this, *window);
  EXPECT_EQ(tracking.calls, (Calls{"stop", "start"}));
  const fs::path other = GetParam().file == std::string("selected_camera.txt")
                             ? hide_webcam_file()
                             : selected_camera_file();
  EXPECT_TRUE(fs::exists(shell.log_file_path / GetParam().file));
  EXPECT_FALSE(fs::exists(other));
  EXPECT_TRUE(widget<QComboBox>("camera_combobox").isEnabled());
  EXPECT_TRUE(widget<QCheckBox>("hide_webcam").isEnabled());
}

INSTANTIATE_TEST_SUITE_P(
    Triggers, RestartTable,
    ::testing::Values(
        RestartCase{"camera",
                    [](LayoutsTest& test, Interface&) {
                      test.choose(test.widget<QComboBox>("camera_combobox"), "Side");
                    },
                    "selected_camera.txt"},
        RestartCase{"resolution",
                    [](LayoutsTest& test, Interface&) {
                      test.choose(test.widget<QComboBox>("resolution_combobox"), "1280 x 720");
                    },
                    "selected_camera.txt"},
        RestartCase{
            "capture_mode",
            [](LayoutsTest& test, Interface&) { test.menu_item("capture_mode_Low").trigger(); },
            "selected_camera.txt"},
        RestartCase{"flip_h",
                    [](LayoutsTest& test, Interface&) { test.menu_item("flip_h").trigger(); },
                    "selected_camera.txt"},
        RestartCase{"flip_v",
                    [](LayoutsTest& test, Interface&) { test.menu_item("flip_v").trigger(); },
                    "selected_camera.txt"},
        RestartCase{
            "use_directshow",
            [](LayoutsTest& test, Interface&) { test.menu_item("use_directshow").trigger(); },
            "selected_camera.txt"},
        RestartCase{
            "hide_webcam",
            [](LayoutsTest& test, Interface&) { test.widget<QCheckBox>("hide_webcam").click(); },
            "hide_webcam.txt"}),
    [](const auto& info) { return std::string(info.param.trigger); });

TEST_F(LayoutsTest, TheSameCameraOrResolutionDoesNothing) {
  with_cameras();
  open_window();
  choose(widget<QComboBox>("camera_combobox"), "Front");
  choose(widget<QComboBox>("resolution_combobox"), "640 x 360");
  EXPECT_TRUE(tracking.calls.empty());
  EXPECT_FALSE(settings_written());
}

TEST_F(LayoutsTest, AnotherCameraWithoutTheResolutionTakesItsFirst) {
  with_cameras();
  open_window();
  choose(widget<QComboBox>("camera_combobox"), "Side");
  EXPECT_EQ(widget<QComboBox>("resolution_combobox").currentText(), "320 x 240");
  EXPECT_EQ(widget<QComboBox>("resolution_combobox").count(), 1);
  EXPECT_EQ(tracking.last_settings->webcam_id, 1);
  EXPECT_EQ(tracking.last_settings->resolution, cv::Size(320, 240));
  EXPECT_EQ(read_file(selected_camera_file()), "1\n320 x 240\nCAP_ANY\nTrue\nFalse\n");
}

TEST_F(LayoutsTest, MenuItemsChangeTheSettingsRecord) {
  with_cameras();
  open_window();
  menu_item("capture_mode_High").trigger();
  EXPECT_EQ(tracking.last_settings->capture_mode, "High");
  menu_item("flip_v").trigger();
  EXPECT_EQ(tracking.last_settings->flip_code, -1);
  menu_item("flip_h").trigger();
  EXPECT_EQ(tracking.last_settings->flip_code, 0);
  menu_item("flip_v").trigger();
  EXPECT_EQ(tracking.last_settings->flip_code, std::nullopt);
  EXPECT_EQ(read_file(selected_camera_file()), "0\n640 x 360\nCAP_ANY\nFalse\nFalse\n");
}

TEST_F(LayoutsTest, HideWebcamIsStoredAndPassedOn) {
  with_cameras();
  open_window();
  widget<QCheckBox>("hide_webcam").click();
  EXPECT_TRUE(tracking.last_settings->hide_webcam);
  EXPECT_EQ(read_file(hide_webcam_file()), "True");
  widget<QCheckBox>("hide_webcam").click();
  EXPECT_EQ(read_file(hide_webcam_file()), "False");
}

TEST_F(LayoutsTest, UseDirectShowOnlyWithBothBackends) {
  with_cameras();
  open_window();
  EXPECT_EQ(window->findChild<QAction*>("use_directshow"), nullptr);
}

TEST_F(LayoutsTest, UncheckingDirectShowRebuildsThePanelFromCapAny) {
  with_cameras();
  shell.camera_info["CAP_DSHOW"] =
      camera_record({{"Side (DirectShow)", 1}, {"Front (DirectShow)", 0}},
                    {{1, {"320 240"}}, {0, {"640 360", "1920 1080"}}});
  shell.capture_api_backends = app::cap_dshow();
  open_window();
  EXPECT_EQ(widget<QComboBox>("camera_combobox").currentText(), "Front (DirectShow)");
  EXPECT_TRUE(menu_item("use_directshow").isChecked());

  menu_item("use_directshow").trigger();
  EXPECT_EQ(shell.capture_api_backends, app::cap_any());
  EXPECT_EQ(widget<QComboBox>("camera_combobox").currentText(), "Front");
  EXPECT_EQ(widget<QComboBox>("resolution_combobox").count(), 3);
  EXPECT_EQ(tracking.calls, (Calls{"stop", "start"}));
  EXPECT_EQ(tracking.last_settings->api_backends, app::cap_any());
  EXPECT_EQ(read_file(selected_camera_file()), "0\n640 x 360\nCAP_ANY\nTrue\nFalse\n");
  EXPECT_EQ(window->shown_frames().back(), "camera_device");
  EXPECT_TRUE(widget<QFrame>("camera_device").isVisible());
}

struct WarningCase {
  bool is_windows;
  const char* resolution;
  bool warned;
};

class HighResolutionWarning : public LayoutsTest,
                              public ::testing::WithParamInterface<WarningCase> {};

TEST_P(HighResolutionWarning, FollowsEveryRestartAboveWidth640OnWindows) {
  with_cameras();
  shell.is_windows = GetParam().is_windows;
  shell.current_resolution = GetParam().resolution;
  open_window();
  EXPECT_TRUE(prompts.boxes.empty());  // never at start-up
  menu_item("flip_h").trigger();
  menu_item("capture_mode_Low").trigger();
  const std::size_t expected = GetParam().warned ? 2 : 0;
  ASSERT_EQ(prompts.boxes.size(), expected);
  for (const auto& box : prompts.boxes) {
    EXPECT_EQ(box.kind, "information");
    EXPECT_EQ(box.title, "High Resolution");
  }
  widget<QCheckBox>("hide_webcam").click();
  EXPECT_EQ(prompts.boxes.size(), expected);
}

INSTANTIATE_TEST_SUITE_P(Widths, HighResolutionWarning,
                         ::testing::Values(WarningCase{true, "1280 x 720", true},
                                           WarningCase{true, "640 x 360", false},
                                           WarningCase{false, "1280 x 720", false}));

TEST_F(LayoutsTest, LookAndMissingPictures) {
  with_cameras();
  open_window();
  EXPECT_EQ(window->font().pointSize(), 12);
  const QString family = window->font().family();
  EXPECT_TRUE(family == "Yu Gothic UI" ||
              QFontDatabase::writingSystems(family).contains(QFontDatabase::Japanese))
      << family.toStdString();
  // No artwork in this application folder: the buttons fall back to text size.
  auto& play = widget<QPushButton>("play_button");
  EXPECT_TRUE(play.icon().isNull());
  EXPECT_EQ(play.width(), character_width(play, 4));
  EXPECT_NE(play.size(), QSize(32, 32));
  EXPECT_EQ(window->canvas().size(), QSize(640, 360));
}

TEST_F(LayoutsTest, ClosingStopsTrackingAndEndsTheDialogs) {
  with_cameras();
  open_window();
  window->open_ip_address_window();
  window->open_play_settings_window();
  EXPECT_TRUE(window->close());
  EXPECT_EQ(tracking.calls, (Calls{"stop"}));
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(window->findChildren<QDialog*>().isEmpty());
}

TEST_F(LayoutsTest, ButtonPicturesFromTheApplicationFolder) {
  fs::create_directories(application_path() / "icons" / "output");
  QImage picture(64, 64, QImage::Format_RGB888);
  picture.fill(Qt::green);
  for (const char* name : {"play-2935460_640.png", "stop-2935470_640.png",
                           "previous-2935461_640.png", "next-2935458_640.png"})
    picture.save(QString::fromStdString((application_path() / "icons" / "output" / name).string()));
  open_window();
  auto& play = widget<QPushButton>("play_button");
  EXPECT_FALSE(play.icon().isNull());
  EXPECT_EQ(play.size(), QSize(32, 32));
}

}  // namespace
}  // namespace orvane::window::test
