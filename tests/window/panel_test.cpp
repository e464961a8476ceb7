// The video and project panel: choosers, processing, opening projects, stepping, playback and
// corrections, with the real Sender sending to a local receiver.

#include "orvane/projects/video_info.h"
#include "orvane/window/settings_dialogs.h"
#include "window_fixture.h"

#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>

namespace orvane::window::test {
namespace {

using Frames = std::vector<std::string>;

// Drives the video and project panel with simulated clicks and keys, while scripted prompts answer
// the choosers and FakeProcessing stands in for the video work. Answers must be queued in prompts
// before the click that asks for them. Results are read from the window, from the files in the
// temporary root and from the datagrams the real sender delivers to the receiver. Each
// frames_sent() counts what arrived since the last count or drain, so tests drain first to leave
// out the frame sent on opening.
class PanelTest : public WindowTest {
 protected:
  // Every test starts in the video layout with no project loaded. The calls made on the way there
  // are cleared, so that a test sees only its own.
  void SetUp() override {
    with_cameras();
    open_window();
    QTest::mouseClick(&widget<QPushButton>("source_Video"), Qt::LeftButton);
    tracking.calls.clear();
  }

  // The folder name comes from the frame count, so two projects in one test need different counts:
  // project(4) and project(3) give "project4" and "project3".
  fs::path project(std::size_t frames) {
    const fs::path folder = root.path() / ("project" + std::to_string(frames));
    FakeProcessing::write_project(folder, frames);
    return folder;
  }

  void open_project(const fs::path& folder) {
    QTest::mouseClick(&widget<QRadioButton>("source_existing_project"), Qt::LeftButton);
    prompts.answers = {folder};
    QTest::mouseClick(&widget<QPushButton>("project_folder"), Qt::LeftButton);
  }

  // The answers are used in order, so the video path stands before the folder, as the clicks do.
  void choose_video_and_folder() {
    prompts.answers = {root.path() / "input.mp4", root.path() / "out"};
    QTest::mouseClick(&widget<QPushButton>("open_video"), Qt::LeftButton);
    QTest::mouseClick(&widget<QPushButton>("output_folder"), Qt::LeftButton);
  }

  // The click returns only when processing has ended, so callers can check the outcome straight
  // away. Events are still handled meanwhile, which lets timers set before the call run during
  // processing.
  void process(std::size_t frames) {
    processing.frames = frames;
    choose_video_and_folder();
    QTest::mouseClick(&widget<QPushButton>("process_button"), Qt::LeftButton);
  }

  // The key goes to whichever widget holds the focus after the request, as a real key press would,
  // and not necessarily to target itself.
  void press_key(QWidget& target, Qt::Key key) {
    target.setFocus();
    QTest::keyClick(QApplication::focusWidget(), key);
  }
};

TEST_F(PanelTest, ProcessIsEnabledOnceVideoAndFolderAreChosenInEitherOrder) {
  auto& process_button = widget<QPushButton>("process_button");
  prompts.answers = {root.path() / "out"};
  QTest::mouseClick(&widget<QPushButton>("output_folder"), Qt::LeftButton);
  EXPECT_FALSE(process_button.isEnabled());
  // An empty answer is a cancelled chooser: it must not count as a chosen video, so the button
  // stays disabled.
  prompts.answers = {std::nullopt};
  QTest::mouseClick(&widget<QPushButton>("open_video"), Qt::LeftButton);
  EXPECT_FALSE(process_button.isEnabled());
  EXPECT_EQ(prompts.file_chooser_title, "Open a Video");
  prompts.answers = {root.path() / "input.mp4"};
  QTest::mouseClick(&widget<QPushButton>("open_video"), Qt::LeftButton);
  EXPECT_TRUE(process_button.isEnabled());
  EXPECT_EQ(widget<QLineEdit>("input_video_path").text().toStdString(),
            (root.path() / "input.mp4").string());
}

TEST_F(PanelTest, ChoosersOpenAtHomeThenWhereTheLastChoiceWasWhileItExists) {
  const fs::path home = root.path() / "home", videos = root.path() / "videos",
                 out = root.path() / "out";
  fs::create_directories(videos);
  fs::create_directories(out);
  // The first chooser opens at home and is cancelled, so the second opens there too. Choosing
  // videos/input.mp4 makes the output chooser start in videos, and choosing out makes the fourth
  // start in out.
  prompts.answers = {std::nullopt, videos / "input.mp4", out, std::nullopt};
  for (const char* button : {"open_video", "open_video", "output_folder", "open_video"})
    QTest::mouseClick(&widget<QPushButton>(button), Qt::LeftButton);
  // The remembered folder is now gone, so the last chooser falls back to home instead of out.
  fs::remove(out);
  QTest::mouseClick(&widget<QPushButton>("output_folder"), Qt::LeftButton);
  EXPECT_EQ(prompts.chooser_starts, (std::vector<fs::path>{home, home, videos, out, home}));
}

TEST_F(PanelTest, FoldersWithoutDataOrPicturesAreRefused) {
  // Each folder lacks just one of the two required parts: this one has pictures but no data.json,
  // the next has data but no img folder. Both are refused with their own message and nothing is
  // sent.
  fs::create_directories(root.path() / "only_img" / "img");
  open_project(root.path() / "only_img");
  fs::create_directories(root.path() / "only_data");
  projects::write_project_data_file(root.path() / "only_data" / "data.json",
                                    projects::FrameRecords(2));
  open_project(root.path() / "only_data");
  EXPECT_EQ(prompts.texts(),
            (std::vector<std::string>{"Specify a folder which contains pre-detected data data.json",
                                      "Specify a folder which contains img folder"}));
  EXPECT_EQ(prompts.boxes[0].title, "Invalid value");
  EXPECT_FALSE(window->is_processed_video_ready());
  EXPECT_EQ(window->shown_frames(), (Frames{"source", "source_selection", "project_buttons"}));
  EXPECT_EQ(frames_sent(), 0);
}

TEST_F(PanelTest, OpeningAProjectShowsAndSendsFrameOne) {
  const fs::path folder = project(5);
  // The four entries are stored in a fixed order: the first fills discard_left, the third
  // keep_left and the fourth keep_right.
  projects::write_fix_string_entries(folder, {"1-2", "", "3", ""});
  open_project(folder);
  EXPECT_TRUE(window->is_processed_video_ready());
  EXPECT_EQ(window->shown_frames(), (Frames{"source", "source_selection", "project_buttons",
                                            "image", "slider", "play_button", "ignore_strs"}));
  auto& slider = widget<QSlider>("frame_scale");
  // Frames count from 0, so five frames give the range 0 to 4, yet a project opens on frame 1.
  EXPECT_EQ(slider.minimum(), 0);
  EXPECT_EQ(slider.maximum(), 4);
  EXPECT_EQ(slider.value(), 1);
  EXPECT_EQ(widget<QLineEdit>("frame_entry").text(), "1");
  EXPECT_EQ(shown_frame(), 1u);
  EXPECT_EQ(frames_sent(), 1);
  EXPECT_EQ(widget<QLineEdit>("discard_left").text(), "1-2");
  EXPECT_EQ(widget<QLineEdit>("keep_left").text(), "3");
  EXPECT_EQ(window->project_dir_path(), folder);
}

// The usual opening frame 1 does not exist here, so the window must settle for frame 0, the only
// one.
TEST_F(PanelTest, AOneFrameProjectShowsFrameZero) {
  open_project(project(1));
  ASSERT_TRUE(window->is_processed_video_ready()) << ::testing::PrintToString(prompts.texts());
  EXPECT_EQ(window->frame_num_gui(), 0);
  EXPECT_EQ(shown_frame(), 0u);
  EXPECT_EQ(frames_sent(), 1);
}

// With no frame to show, the user gets one message and the panel keeps its layout from before the
// project was chosen.
TEST_F(PanelTest, AProjectWithoutFramesStaysUnloaded) {
  open_project(project(0));
  EXPECT_FALSE(window->is_processed_video_ready());
  EXPECT_EQ(prompts.boxes.size(), 1u);
  EXPECT_EQ(window->shown_frames(), (Frames{"source", "source_selection", "project_buttons"}));
}

TEST_F(PanelTest, StoredCorrectionsThatCannotApplyKeepTheProjectClosed) {
  const fs::path folder = project(3);
  // The range starts after its end. Stored corrections are checked on opening, before anything is
  // sent, and the message names the entry at fault.
  projects::write_fix_string_entries(folder, {"2-1", "", "", ""});
  open_project(folder);
  EXPECT_EQ(prompts.texts(), (std::vector<std::string>{"Discard Frames, Left: \"2-1\"\nThe start "
                                                       "and end frame are not set correctly."}));
  EXPECT_FALSE(window->is_processed_video_ready());
  EXPECT_EQ(frames_sent(), 0);
}

TEST_F(PanelTest, PlaybackStartsAtTheProjectsFrameRateOrElse2997) {
  // Opens the play settings, reads the rate shown and closes them again. A closed dialog may still
  // be a child of the window, so back() takes the one added last.
  const auto dialog_fps = [this] {
    window->open_play_settings_window();
    auto* dialog = window->findChildren<PlaySettingsDialog*>().back();
    const std::string text = dialog->fps_entry().text().toStdString();
    dialog->close();
    return text;
  };
  const fs::path five_fps = project(4);
  projects::write_video_info(five_fps, {"squats.mp4", 360, 640, 5.0, 4});
  const fs::path unknown_rate = project(3);

  open_project(five_fps);
  EXPECT_EQ(sender.fps(), 5.0);
  EXPECT_EQ(dialog_fps(), "5");
  // The user's choice holds while the project stays loaded, corrections and all.
  sender.set_fps(12.5);
  // Applying corrections works on the loaded project again, but must not bring back its own rate
  // of 5.
  QTest::mouseClick(&widget<QPushButton>("apply_button"), Qt::LeftButton);
  EXPECT_EQ(dialog_fps(), "12.5");

  // Another project does replace the chosen 12.5. No video info is written for this one, so the
  // rate falls back to 29.97 without a message.
  open_project(unknown_rate);
  EXPECT_EQ(sender.fps(), 29.97);
  EXPECT_EQ(dialog_fps(), "29.97");
  EXPECT_TRUE(prompts.boxes.empty());
}

TEST_F(PanelTest, PreviousAndNextStopAtTheEnds) {
  open_project(project(3));
  receiver_drain();
  // From frame 1 the first click goes to frame 0 and the second stays there.
  QTest::mouseClick(&widget<QPushButton>("prev_button"), Qt::LeftButton);
  QTest::mouseClick(&widget<QPushButton>("prev_button"), Qt::LeftButton);
  EXPECT_EQ(window->frame_num_gui(), 0);
  EXPECT_EQ(shown_frame(), 0u);
  EXPECT_EQ(frames_sent(), 2);  // frame 0 sent again
  // From frame 0 the clicks reach 1, 2 and 2 again. The last one cannot advance but still sends,
  // which makes three frames.
  for (int i = 0; i < 3; ++i)
    QTest::mouseClick(&widget<QPushButton>("next_button"), Qt::LeftButton);
  EXPECT_EQ(window->frame_num_gui(), 2);
  EXPECT_EQ(shown_frame(), 2u);
  EXPECT_EQ(frames_sent(), 3);
}

TEST_F(PanelTest, SliderAndFrameEntryShowTheirFrame) {
  open_project(project(6));
  receiver_drain();
  widget<QSlider>("frame_scale").setValue(4);
  EXPECT_EQ(shown_frame(), 4u);
  EXPECT_EQ(widget<QLineEdit>("frame_entry").text(), "4");
  auto& entry = widget<QLineEdit>("frame_entry");
  // Six frames end at 5, so "6" is the first number past the end. Refused text is replaced by the
  // current frame number.
  for (const char* refused : {"x", "2.5", "-1", "6", ""}) {
    entry.setText(refused);
    QTest::keyClick(&entry, Qt::Key_Return);
    EXPECT_EQ(entry.text(), "4") << refused;
  }
  entry.setText("5");
  QTest::keyClick(&entry, Qt::Key_Return);
  EXPECT_EQ(shown_frame(), 5u);
  EXPECT_EQ(widget<QSlider>("frame_scale").value(), 5);
  // One send is for the slider and one for the accepted entry. The refused texts send nothing, and
  // neither does the slider when it follows the entry to 5.
  EXPECT_EQ(frames_sent(), 2);
}

TEST_F(PanelTest, ArrowsStepFramesExceptInACorrectionEntry) {
  open_project(project(5));
  // The project opened on frame 1, so one step to the right gives 2.
  press_key(widget<QFrame>("slider"), Qt::Key_Right);
  EXPECT_EQ(window->frame_num_gui(), 2);

  auto& discard = widget<QLineEdit>("discard_left");
  // With the cursor behind both digits, Left has room to move it from 2 to 1, which shows that the
  // entry used the key and the frame did not change.
  discard.setText("12");
  discard.setCursorPosition(2);
  press_key(discard, Qt::Key_Left);
  EXPECT_EQ(window->frame_num_gui(), 2);
  EXPECT_EQ(discard.cursorPosition(), 1);

  // Clicking the background takes the focus out of the entry.
  QTest::mouseClick(&widget<QFrame>("play_button"), Qt::LeftButton, {}, QPoint(300, 5));
  EXPECT_NE(QApplication::focusWidget(), &discard);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
  EXPECT_EQ(window->frame_num_gui(), 1);

  // The frame entry is a text field too, but not a correction entry: here Left steps from frame 1
  // to 0.
  auto& frame_entry = widget<QLineEdit>("frame_entry");
  press_key(frame_entry, Qt::Key_Left);
  EXPECT_EQ(window->frame_num_gui(), 0);
  EXPECT_EQ(shown_frame(), 0u);
}

TEST_F(PanelTest, ArrowsDoNothingInTheWebcamLayout) {
  open_project(project(5));
  QTest::mouseClick(&widget<QPushButton>("source_Webcam"), Qt::LeftButton);
  // Drained after the switch, so that a frame sent by a later arrow key would be counted.
  receiver_drain();
  press_key(widget<QFrame>("source"), Qt::Key_Right);
  EXPECT_EQ(window->frame_num_gui(), 1);
  EXPECT_EQ(frames_sent(), 0);
}

TEST_F(PanelTest, SwitchingBackToVideoShowsTheCurrentFrameAgain) {
  open_project(project(5));
  QTest::mouseClick(&widget<QPushButton>("next_button"), Qt::LeftButton);
  QTest::mouseClick(&widget<QPushButton>("source_Webcam"), Qt::LeftButton);
  // Drained before switching back, so the single frame counted is the one the video layout sends
  // on its return. It is frame 2, one step on from the opening frame.
  receiver_drain();
  QTest::mouseClick(&widget<QPushButton>("source_Video"), Qt::LeftButton);
  EXPECT_EQ(shown_frame(), 2u);
  EXPECT_EQ(frames_sent(), 1);
}

TEST_F(PanelTest, PlayRunsToTheEnd) {
  open_project(project(4));
  // At 200 frames a second the three frames from 1 to 3 take about 15 ms, far below the 5 s limit
  // of the wait.
  sender.set_fps(200);
  receiver_drain();
  auto& play = widget<QPushButton>("play_button");
  auto& stop = widget<QPushButton>("stop_button");
  EXPECT_FALSE(stop.isEnabled());
  QTest::mouseClick(&play, Qt::LeftButton);
  EXPECT_FALSE(play.isEnabled());
  EXPECT_FALSE(widget<QPushButton>("prev_button").isEnabled());
  EXPECT_TRUE(stop.isEnabled());
  // The wait keeps handling events, which playback needs to advance and the window needs to enable
  // its buttons again.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !sender.is_playing(); }, 5000));
  EXPECT_TRUE(play.isEnabled());
  EXPECT_TRUE(widget<QPushButton>("next_button").isEnabled());
  EXPECT_FALSE(stop.isEnabled());
  EXPECT_EQ(window->frame_num_gui(), 3);
  EXPECT_EQ(shown_frame(), 3u);
  EXPECT_EQ(frames_sent(), 4);  // frames 1 to 3, then the last frame shown and sent again
}

// Frames too long for one datagram: every send fails, on loopback too.
projects::FrameRecords unsendable_frames(std::size_t count) {
  // At four bytes a value, 20000 values take 80000 bytes, more than the 65507 that one UDP
  // datagram over IPv4 can carry.
  projects::FrameRecords frames(count);
  for (auto& frame : frames) frame.blendshapes.assign(20000, 0.5);
  return frames;
}

TEST_F(PanelTest, FailedSendsShowOneBoxWhileSteppingAndPlayingGoOn) {
  open_project(project(4));
  // The frames are swapped only after opening, so frame 1 was sent normally and the first failure
  // comes from stepping to frame 2.
  sender.set_frames(unsendable_frames(4));
  sender.set_fps(200);
  QTest::mouseClick(&widget<QPushButton>("next_button"), Qt::LeftButton);
  QTest::mouseClick(&widget<QPushButton>("next_button"), Qt::LeftButton);
  EXPECT_EQ(window->frame_num_gui(), 3);
  EXPECT_EQ(shown_frame(), 3u);
  // Steps back from the last frame, 3, so that playback has more than one frame to go through and
  // fail on.
  QTest::mouseClick(&widget<QPushButton>("prev_button"), Qt::LeftButton);
  QTest::mouseClick(&widget<QPushButton>("play_button"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !sender.is_playing(); }, 5000));
  EXPECT_TRUE(window->isVisible());
  // Stepping to 2 and 3, stepping back and playing all fail, yet only the first failure is shown;
  // its text names frame 2.
  ASSERT_EQ(prompts.boxes.size(), 1u);
  EXPECT_EQ(prompts.boxes[0].kind, "error");
  EXPECT_EQ(prompts.boxes[0].title, "Sending failed");
  EXPECT_NE(prompts.boxes[0].text.find("frame 2: /MP/BS"), std::string::npos)
      << prompts.boxes[0].text;
}

// Disabled buttons pass the focus along the chain; it must never land in a correction entry,
// where a typed digit would replace a correction and the arrow keys stop stepping.
TEST_F(PanelTest, FocusStaysWhereItWasBeforePlayAndStop) {
  open_project(project(5));
  // A click on the background of the play row gives a known focus holder outside the entries, to
  // compare with after each playback.
  QTest::mouseClick(&widget<QFrame>("play_button"), Qt::LeftButton, {}, QPoint(300, 5));
  QWidget* before = QApplication::focusWidget();
  ASSERT_NE(before, nullptr);

  QTest::mouseClick(&widget<QPushButton>("play_button"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !sender.is_playing(); }, 5000));
  EXPECT_EQ(QApplication::focusWidget(), before);

  // At 0.5 frames a second a frame lasts two seconds, so playback is still running when Stop is
  // clicked. The first run ended on the last frame, hence the step back before playing again.
  sender.set_fps(0.5);
  QTest::mouseClick(&widget<QPushButton>("prev_button"), Qt::LeftButton);
  QTest::mouseClick(&widget<QPushButton>("play_button"), Qt::LeftButton);
  QTest::mouseClick(&widget<QPushButton>("stop_button"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !sender.is_playing(); }, 5000));
  EXPECT_EQ(QApplication::focusWidget(), before);
  // How far playback got depends on when Stop took effect, so the key is checked against the frame
  // reached. It steps only if the focus is not in a correction entry.
  const int reached = window->frame_num_gui();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
  EXPECT_EQ(window->frame_num_gui(), reached - 1);
}

TEST_F(PanelTest, StopEndsPlaybackOnTheFrameItReached) {
  open_project(project(8));
  // Slow enough that Stop comes long before the last of the eight frames.
  sender.set_fps(0.5);
  QTest::mouseClick(&widget<QPushButton>("play_button"), Qt::LeftButton);
  QTest::mouseClick(&widget<QPushButton>("stop_button"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !sender.is_playing(); }, 5000));
  EXPECT_TRUE(widget<QPushButton>("play_button").isEnabled());
  EXPECT_FALSE(widget<QPushButton>("stop_button").isEnabled());
  // The frame reached is not fixed, so the picture is compared with the window's own frame number.
  EXPECT_EQ(shown_frame(), static_cast<std::size_t>(window->frame_num_gui()));
}

TEST_F(PanelTest, ProcessThenApplyWithAnInvalidRange) {
  process(4);
  EXPECT_TRUE(window->is_processed_video_ready());
  EXPECT_TRUE(fs::exists(root.path() / "out" / "data.json"));
  // A new project gets its corrections file at once, with four empty lines, one for each entry.
  EXPECT_EQ(read_file(root.path() / "out" / "fix_string_entries"), "\n\n\n\n");
  EXPECT_EQ(window->shown_frames(), (Frames{"source", "source_selection", "input_video_buttons",
                                            "image", "slider", "play_button", "ignore_strs"}));
  EXPECT_EQ(window->shown_menu(), &window->menubar_video());
  EXPECT_EQ(window->findChild<QProgressBar*>("progress_bar"), nullptr);
  EXPECT_EQ(shown_frame(), 1u);

  // Start and end are reversed, so Apply reports the entry and leaves the stored file as it was.
  widget<QLineEdit>("keep_right").setText("3-1");
  QTest::mouseClick(&widget<QPushButton>("apply_button"), Qt::LeftButton);
  EXPECT_EQ(prompts.texts(), (std::vector<std::string>{"Keep Frames, Right: \"3-1\"\nThe start "
                                                       "and end frame are not set correctly."}));
  EXPECT_EQ(read_file(root.path() / "out" / "fix_string_entries"), "\n\n\n\n");

  widget<QLineEdit>("keep_right").setText("1-3");
  QTest::mouseClick(&widget<QPushButton>("apply_button"), Qt::LeftButton);
  EXPECT_EQ(read_file(root.path() / "out" / "fix_string_entries"), "\n\n\n1-3\n");
  // The range includes both ends: of the four frames, 1 to 3 are false and only frame 0 stays
  // true.
  EXPECT_EQ(sender.rh_is_send_data(), (std::vector<bool>{true, false, false, false}));
}

TEST_F(PanelTest, ProcessingShowsOnlyTheProgressAndKeepsTheWindowResponsive) {
  bool seen_during_processing = false;
  QTimer probe;
  // The probe sees the window from inside processing, since process() below does not return before
  // the end. Ticks without a progress bar are skipped, and the flag keeps the result of the last
  // tick that found one.
  QObject::connect(&probe, &QTimer::timeout, [&] {
    auto* bar = window->findChild<QProgressBar*>("progress_bar");
    if (!bar) return;
    seen_during_processing = window->shown_frames().empty() &&
                             window->menuBar()->actions().isEmpty() && bar->maximum() == 100;
  });
  // A zero interval fires whenever the event loop is free, so the probe runs only if processing
  // lets events through.
  probe.start(0);
  process(12);
  EXPECT_TRUE(seen_during_processing);
}

TEST_F(PanelTest, AFailedProcessingRestoresThePanelAndWritesNoData) {
  // Makes the fake processing fail with this text, which must appear in the error box below the
  // window's own sentence.
  processing.failure = "the video cannot be read";
  process(4);
  ASSERT_EQ(prompts.boxes.size(), 1u);
  EXPECT_EQ(prompts.boxes[0].kind, "error");
  EXPECT_EQ(prompts.boxes[0].text, "The video could not be processed:\n\nthe video cannot be read");
  EXPECT_FALSE(fs::exists(root.path() / "out" / "data.json"));
  EXPECT_FALSE(window->is_processed_video_ready());
  // The layout is that of the video input before processing, without the picture, slider and play
  // rows of a loaded project.
  EXPECT_EQ(window->shown_frames(), (Frames{"source", "source_selection", "input_video_buttons"}));
  EXPECT_EQ(window->shown_menu(), &window->menubar_video());
}

// The warning's detail lines are in the window's language too.
struct MissingFramesCase {
  const char* name;
  bool japanese;
  const char* text;
};

class MissingFrames : public PanelTest, public ::testing::WithParamInterface<MissingFramesCase> {};

TEST_P(MissingFrames, AProjectMissingFramesOfTheVideoOpensWithAWarning) {
  if (GetParam().japanese) {
    // The labels are copied before the shell sets itself up again, because that call is what picks
    // them up. The window is already open from SetUp.
    fs::copy_file(LABEL_JAPANESE_JSON, application_path() / "label_japanese.json");
    shell.set_up_folders_log_and_labels();
  }
  // Four frames were decoded of nine listed. The pairs give a frame and the number lost before it:
  // 2 before frame 1 and 1 before frame 3, together the 3 in the expected text.
  processing.frame_count = {4, 9, {{1, 2}, {3, 1}}};
  process(4);
  EXPECT_TRUE(window->is_processed_video_ready());
  ASSERT_EQ(prompts.boxes.size(), 1u);
  EXPECT_EQ(prompts.boxes[0].kind, "warning");
  EXPECT_EQ(prompts.boxes[0].text, GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Languages, MissingFrames,
    ::testing::Values(
        MissingFramesCase{
            "English", false,
            "The project was made, but frames of the video are missing from it:\n\n"
            "Frames that could not be decoded: 3 (2 before frame 1, 1 before frame 3).\n"
            "The container lists 9 frames, but the stream ends after 4 decoded ones; the file "
            "may be cut short."},
        MissingFramesCase{
            "Japanese", true,
            "プロジェクトを作成しましたが、動画の一部のフレームが含まれていません:\n\n"
            "デコードできなかったフレーム: 3 (フレーム 1 の前に 2, フレーム 3 の前に 1)。\n"
            "コンテナーには 9 フレームとありますが、ストリームはデコードした 4 "
            "フレームで終わります。ファイルが途中で切れている可能性があります。"}),
    [](const auto& info) { return std::string(info.param.name); });

// What the output folder holds when Process is pressed, and the answer to the question asked then.
enum class OutputFolder { absent, holds_project };
// With none, no question is expected at all; yes and no are replies to the one that is.
enum class Answer { none, yes, no };

// One row pairs a starting folder and a reply with what must be on disk afterwards. PrintTo makes
// the test framework show the row's name in its output.
struct ReprocessCase {
  const char* name;
  OutputFolder folder;
  Answer answer;
  std::size_t frames_after;       // records in the folder's data.json afterwards
  const char* corrections_after;  // the folder's fix_string_entries afterwards
  friend void PrintTo(const ReprocessCase& c, std::ostream* os) { *os << c.name; }
};

class Reprocessing : public PanelTest, public testing::WithParamInterface<ReprocessCase> {};

TEST_P(Reprocessing, AsksBeforeReplacingAProject) {
  const fs::path out = root.path() / "out";
  // The old project has seven frames and filled corrections, so it cannot be mistaken for the new
  // one with four frames and empty entries.
  if (GetParam().folder == OutputFolder::holds_project) {
    FakeProcessing::write_project(out, 7);
    projects::write_fix_string_entries(out, {"1-2", "", "", "6"});
  }
  if (GetParam().answer != Answer::none)
    prompts.question_answers = {GetParam().answer == Answer::yes};

  process(4);

  std::vector<std::string> questions;
  // Other kinds of box are left out, so only the questions and their exact wording are compared.
  for (const auto& box : prompts.boxes)
    if (box.kind == "question") questions.push_back(box.title + ": " + box.text);
  if (GetParam().answer == Answer::none) {
    EXPECT_TRUE(questions.empty());
  } else {
    EXPECT_EQ(questions, (std::vector<std::string>{
                             "Process: The output folder already holds a project. Processing "
                             "replaces its pictures, its data.json and its hand corrections.\n\n"
                             "Replace the project?"}));
  }
  // Both results are read back from disk, so a refused replacement must have left the old data and
  // corrections as they were.
  EXPECT_EQ(projects::read_project_data_file(projects::data_file_path(out)).size(),
            GetParam().frames_after);
  EXPECT_EQ(read_file(out / "fix_string_entries"), GetParam().corrections_after);
  // After No the old project stays in its folder but is not loaded into the window.
  EXPECT_EQ(window->is_processed_video_ready(), GetParam().answer != Answer::no);
  EXPECT_EQ(window->shown_menu(), &window->menubar_video());
}

// The three rows are a new folder without a question, a replaced project and a kept one. The last
// keeps its 7 frames and the corrections "1-2" and "6".
INSTANTIATE_TEST_SUITE_P(
    Table, Reprocessing,
    testing::Values(
        ReprocessCase{"NewFolder", OutputFolder::absent, Answer::none, 4, "\n\n\n\n"},
        ReprocessCase{"ProjectReplaced", OutputFolder::holds_project, Answer::yes, 4, "\n\n\n\n"},
        ReprocessCase{"ProjectKept", OutputFolder::holds_project, Answer::no, 7, "1-2\n\n\n6\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PanelTest, ClosingDuringProcessingEndsIt) {
  processing.frames = 50;
  choose_video_and_folder();
  // Queued before the click, the close runs once processing handles events, while the click is
  // still in progress. Fifty frames leave work to interrupt, and no data.json may be left behind.
  QTimer::singleShot(0, window.get(), [this] { window->close(); });
  QTest::mouseClick(&widget<QPushButton>("process_button"), Qt::LeftButton);
  EXPECT_FALSE(window->isVisible());
  EXPECT_FALSE(fs::exists(root.path() / "out" / "data.json"));
}

}  // namespace
}  // namespace orvane::window::test
