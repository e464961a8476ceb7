/*
 * Runs the program's start-up and shutdown steps on a Shell whose window is replaced by a recorder
 * and whose folders all lie in a temporary one. A test first puts the files it wants found into
 * place, then calls start(), which builds the Shell and sets up folders, log and labels, and only
 * then calls steps such as discover_cameras(). What the user would see is collected in order in
 * ui.calls, and diagnostics go to out. Tests compare those lists, the Shell's fields, its exit
 * status and the files it leaves.
 */
#include "orvane/app/shell.h"
#include "app_test_support.h"
#include "recording_diagnostics.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace orvane::app {
namespace {

namespace fs = std::filesystem;
using test::read_lines;
using test::rendered;
using test::TempFolder;
using test::write_file;
using ::testing::ElementsAre;

// What the camera finder prints for one camera: a device name mapped to its index, and the index,
// as a string key, mapped to its resolutions. "640 360" here becomes "640 x 360" in the Shell.
const std::string one_camera =
    R"({"connected_cameras": {"Cam": 0}, "camera_supported_resolutions": {"0": ["640 360"]}})";

// Records what the start-up asks of the window.
class RecordingUi : public ShellUi {
 public:
  void hide_main_window() override { calls.push_back("hide"); }
  // Title and text are joined with " / " so that a whole dialog compares as one string.
  void show_error(const std::string& title, const std::string& text) override {
    calls.push_back("error: " + title + " / " + text);
  }
  void show_warning(const std::string& title, const std::string& text) override {
    calls.push_back("warning: " + title + " / " + text);
  }
  void destroy_main_window() override { calls.push_back("destroy"); }
  // Public because a test also adds entries of its own, which puts its callbacks and the window
  // calls in one order.
  std::vector<std::string> calls;
};

class ShellTest : public ::testing::Test {
 protected:
  fs::path application() const { return folder.path() / "app"; }
  fs::path home() const { return folder.path() / "home"; }
  // Where a Linux start keeps its files when the environment names no data folder, as is the case
  // for each start here.
  fs::path user() const { return home() / ".local" / "share" / "Orvane"; }

  // An empty application_path stands for application(). Calling this again in one test replaces
  // the Shell, so a reference returned earlier must not be used afterwards.
  Shell& start(Platform platform = Platform::linux, std::vector<std::string> arguments = {},
               fs::path application_path = {}) {
    ShellEnvironment environment;
    environment.platform = platform;
    environment.application_path = application_path.empty() ? application() : application_path;
    environment.home = home();
    // Every variable reads as unset, so the settings of the machine that runs the tests cannot
    // change which folders are chosen.
    environment.environment = [](const std::string&) { return std::nullopt; };
    environment.arguments = std::move(arguments);
    shell.emplace(std::move(environment), ui, out);
    shell->set_up_folders_log_and_labels();
    return *shell;
  }

  void install_camera_finder(const std::string& stdout_text) {
    fs::create_directories(application());
    fs::copy_file(FAKE_CAMERA_FINDER, application() / "camera_finder");
    write_file(application() / "fake_behaviour.json",
               nlohmann::json{{"CAP_ANY", {{"stdout", stdout_text}}}}.dump());
  }

  TempFolder folder;
  RecordingUi ui;
  orvane::test::RecordingDiagnostics out;
  // Declared last so that it is destroyed first, while the ui and out it was built with, and the
  // folder holding its log, still exist.
  std::optional<Shell> shell;
};

TEST_F(ShellTest, SetsUpFoldersLogAndLabelsInOrder) {
  auto& s = start();
  EXPECT_EQ(s.application_path, application());
  EXPECT_EQ(s.resource_path, application());
  EXPECT_EQ(s.log_file_path, user());
  EXPECT_TRUE(fs::is_directory(user()));
  EXPECT_EQ(out.at(diagnostics::Level::info),
            (std::vector<std::string>{"application_path " + application().string(),
                                      "log_file_path " + user().string()}));
  EXPECT_EQ(read_lines(user() / "interface.log"),
            rendered({"application_path: " + application().string(), "Start orvane",
                      "resource_path: " + application().string()}));
  EXPECT_FALSE(s.labels.is_replacement());
}

// Neither a data folder variable nor the application folder exists beforehand, so the set-up has
// to fall back to the application folder and create it before it can open the log there.
TEST_F(ShellTest, WindowsWithoutLocalAppDataKeepsEverythingInTheApplicationFolder) {
  auto& s = start(Platform::windows);
  EXPECT_EQ(s.log_file_path, application());
  EXPECT_TRUE(fs::exists(application() / "interface.log"));
}

TEST_F(ShellTest, JapaneseLabelsBesideTheProgramWordTheBoxes) {
  fs::create_directories(application());
  // Must be copied before start(), because the labels are chosen during the set-up and not when a
  // dialog is shown.
  fs::copy_file(LABEL_JAPANESE_JSON, application() / "label_japanese.json");
  auto& s = start();
  EXPECT_FALSE(s.discover_cameras());
  EXPECT_THAT(ui.calls,
              ElementsAre("hide",
                          "error: Orvaneを起動できません / camera_finder が見つかりません。"
                          "ファイルが破損している可能性があるため、アプリをもう一度"
                          "ダウンロードしてください。"));
}

// No finder is installed, which is fatal: the main window is hidden before the error appears, and
// the exit status becomes 1.
TEST_F(ShellTest, MissingCameraFinderRefusesTheStart) {
  auto& s = start();
  EXPECT_FALSE(s.discover_cameras());
  EXPECT_EQ(s.exit_status(), 1);
  EXPECT_THAT(ui.calls,
              ElementsAre("hide",
                          "error: Cannot start Orvane / camera_finder is not found. Please "
                          "download the app again since the file may be corrupted."));
}

// A finder that runs but lists no camera is not fatal: discovery returns true, the status stays 0
// and the window is not hidden, as the warning is the only call.
TEST_F(ShellTest, NoCameraWarnsAndGoesOnInVideoOnlyMode) {
  install_camera_finder(R"({"connected_cameras": {}, "camera_supported_resolutions": {}})");
  auto& s = start();
  EXPECT_TRUE(s.discover_cameras());
  EXPECT_FALSE(s.webcam_available);
  EXPECT_EQ(s.exit_status(), 0);
  EXPECT_THAT(ui.calls, ElementsAre("warning: No available camera is found / Since no webcam is "
                                    "found, Orvane will start in video-only mode."));
  EXPECT_EQ(s.ip_address, "127.0.0.1");
  EXPECT_EQ(s.port, 39540);
}

TEST_F(ShellTest, FoundCameraSetsTheFieldsAndSettingsRoundTrip) {
  install_camera_finder(one_camera);
  auto& s = start();
  ASSERT_TRUE(s.discover_cameras());
  EXPECT_TRUE(s.webcam_available);
  EXPECT_EQ(s.webcam_id, 0);
  EXPECT_EQ(s.current_resolution, "640 x 360");
  EXPECT_TRUE(ui.calls.empty());
  const auto lists = s.camera_lists();
  EXPECT_EQ(lists.selected_device_name, "Cam");
  s.flip_v = true;
  s.save_selected_webcam_info();
  // The index and resolution come from the finder's answer, CAP_ANY is the backend it answered
  // for, and only the last line comes from the change to flip_v above.
  EXPECT_EQ(test::read_file(user() / "selected_camera.txt"), "0\n640 x 360\nCAP_ANY\nTrue\nTrue\n");
  s.hide_webcam = true;
  s.save_hide_webcam();
  // Cleared in memory so that the true expected below can come only from the saved file.
  s.hide_webcam = false;
  s.read_hide_webcam();
  EXPECT_TRUE(s.hide_webcam);
}

struct PathRefusalCase {
  std::string name;
  Platform platform;
  std::vector<std::string> arguments;
  std::string folder_name;
  bool refused;
};

// Takes start() and the recorders from ShellTest and adds only the parameter, so each row gets a
// new folder and Shell.
class PathRefusal : public ShellTest, public ::testing::WithParamInterface<PathRefusalCase> {};

// Refusal needs three things at once: Windows, no arguments and a non-ASCII path. Each row that is
// let through changes just one of them from the refused "WindowsAccent" row.
TEST_P(PathRefusal, OnlyOnWindowsWithoutArguments) {
  auto& s =
      start(GetParam().platform, GetParam().arguments, folder.path() / GetParam().folder_name);
  EXPECT_EQ(s.refuse_non_ascii_application_path(), GetParam().refused);
  if (GetParam().refused) {
    EXPECT_EQ(s.exit_status(), 1);
    ASSERT_EQ(ui.calls.size(), 2u);
    EXPECT_EQ(ui.calls[0], "hide");
    // rfind with position 0 can match only at the start, so this checks the beginning of the
    // message and leaves the rest of its wording free.
    EXPECT_EQ(ui.calls[1].rfind("error: Cannot start Orvane / The path to the Orvane folder", 0),
              0u);
  } else {
    EXPECT_TRUE(ui.calls.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Starts, PathRefusal,
    ::testing::Values(PathRefusalCase{"WindowsAccent", Platform::windows, {}, "Zoë", true},
                      PathRefusalCase{
                          "WindowsAccentWithArgument", Platform::windows, {"x"}, "Zoë", false},
                      PathRefusalCase{"WindowsAscii", Platform::windows, {}, "Orvane_Win", false},
                      PathRefusalCase{"LinuxAccent", Platform::linux, {}, "Zoë", false}),
    [](const auto& info) { return info.param.name; });

TEST_F(ShellTest, WindowIconOnlyWithoutArgumentsAndWhenPresent) {
  write_file(application() / "icons" / "webcam.ico", "icon");
  // The icon is in place for all three starts, so the platform and the arguments alone decide the
  // result.
  EXPECT_EQ(start(Platform::windows).window_icon_file(), application() / "icons" / "webcam.ico");
  EXPECT_EQ(start(Platform::windows, {"--anything"}).window_icon_file(), std::nullopt);
  EXPECT_EQ(start(Platform::macos).window_icon_file(), std::nullopt);  // none in the working dir
}

TEST_F(ShellTest, CloseAppStopsTrackingThenDestroysTheWindow) {
  auto& s = start();
  // The callback writes to the same list as the window, which is what lets the test see that
  // tracking stops before the window goes.
  s.set_stop_live_tracking([this] { ui.calls.push_back("stop_webcam"); });
  s.close_app();
  EXPECT_THAT(ui.calls, ElementsAre("stop_webcam", "destroy"));
  EXPECT_EQ(s.exit_status(), 0);
}

}  // namespace
}  // namespace orvane::app
