#pragma once

#include "orvane/app/capture_backend.h"
#include "orvane/app/data.h"
#include "orvane/app/log.h"
#include "orvane/app/shell.h"
#include "orvane/projects/parallel_processing.h"
#include "orvane/projects/project_data.h"
#include "orvane/projects/project_folder.h"
#include "orvane/projects/sender.h"
#include "orvane/window/interface.h"
#include "recording_diagnostics.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <QApplication>
#include <QColor>
#include <QImage>
#include <QTest>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "udp_receiver.h"

namespace orvane::window::test {

namespace fs = std::filesystem;

// A fresh folder removed with everything in it when the test ends.
class TempFolder {
 public:
  // mkdtemp overwrites the six X characters in place, so it needs a writable string; the resulting
  // name is then copied into path_.
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "orvane-window-XXXXXX");
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempFolder() {
    // With an error code, remove_all reports a file it cannot delete instead of throwing out of
    // the destructor.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  // Two copies would share one folder, and the first to be destroyed would delete it under the
  // other.
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Returns the bytes unchanged, and an empty string when the file cannot be opened.
inline std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Message boxes as records, choosers answered from a queue.
class RecordingPrompts : public Prompts {
 public:
  // `kind` is the name of the prompt method that was called.
  struct Box {
    std::string kind, title, text;
  };

  void information(const std::string& title, const std::string& text) override {
    boxes.push_back({"information", title, text});
  }
  void warning(const std::string& title, const std::string& text) override {
    boxes.push_back({"warning", title, text});
  }
  void error(const std::string& title, const std::string& text) override {
    boxes.push_back({"error", title, text});
  }
  // Answered from `question_answers` in order; No once they run out.
  bool question(const std::string& title, const std::string& text) override {
    // The question is recorded before it is answered, so it shows up in `boxes` even when no
    // answer was queued. With answers {true}, the first question gets Yes and the second No.
    boxes.push_back({"question", title, text});
    if (question_answers.empty()) return false;
    const bool answer = question_answers.front();
    question_answers.erase(question_answers.begin());
    return answer;
  }
  // File and folder choosers draw from the same queue, so `answers` must follow the order in which
  // they open: {video, folder} serves a file chooser and then a folder chooser. Only the title of
  // the latest file chooser is kept.
  std::optional<fs::path> choose_file(const std::string& title, const fs::path& start) override {
    file_chooser_title = title;
    chooser_starts.push_back(start);
    return next_answer();
  }
  std::optional<fs::path> choose_folder(const fs::path& start) override {
    chooser_starts.push_back(start);
    return next_answer();
  }

  // Just the texts, in order, for tests that do not care about kind or title.
  std::vector<std::string> texts() const {
    std::vector<std::string> all;
    for (const Box& box : boxes) all.push_back(box.text);
    return all;
  }

  std::vector<Box> boxes;
  // A nullopt entry makes one chooser return no path while later ones still get theirs.
  std::vector<std::optional<fs::path>> answers;
  std::vector<bool> question_answers;
  std::string file_chooser_title;
  // Where each chooser opened, in order.
  std::vector<fs::path> chooser_starts;

 private:
  // An empty queue gives nullopt, so a chooser the test did not expect ends without a path instead
  // of blocking.
  std::optional<fs::path> next_answer() {
    if (answers.empty()) return std::nullopt;
    auto answer = answers.front();
    answers.erase(answers.begin());
    return answer;
  }
};

// Live tracking that records what the window asks of it: there is no camera here.
class RecordingTracking : public LiveTracking {
 public:
  void process_webcam_stream(const tracking::CaptureSettings& settings,
                             const fs::path& video_file) override {
    // `calls` keeps the order of all recorded calls, but only the latest settings and video file
    // are kept. `processing` is left alone: a test that wants a running session sets it itself.
    calls.push_back("start");
    last_settings = settings;
    last_video_file = video_file;
  }
  void stop_webcam() override { calls.push_back("stop"); }
  void setup_client(const std::string& address, int port) override {
    calls.push_back("client " + address + ":" + std::to_string(port));
  }
  std::uint64_t messages_sent() const override { return 0; }
  // Nothing runs, as after a camera that did not open, unless a test says a session runs.
  bool is_processing() const override { return processing; }
  cv::Size preview_size() const override { return {0, 0}; }
  std::shared_ptr<const cv::Mat> preview_image() const override { return nullptr; }

  bool processing = false;
  std::vector<std::string> calls;
  // Empty until the first start, which tells "never started" from "started with default settings".
  std::optional<tracking::CaptureSettings> last_settings;
  fs::path last_video_file;
};

// Writes a project: pictures of one grey level per frame and empty records.
class FakeProcessing : public VideoProcessing {
 public:
  ProcessedProject process(const fs::path& video, const fs::path& output_dir,
                           const ProcessingProgress& progress,
                           const projects::StopRequest& stop) override {
    // Thrown before anything is written, so a set `failure` leaves the output folder untouched.
    if (!failure.empty()) throw std::runtime_error(failure);
    (void)video;
    projects::create_dir_if_not_exist(projects::picture_folder_path(output_dir));
    // Four frames report 25, 50, 75 and 100 percent. The stop is checked after each report, so one
    // raised inside the progress callback ends the same round. The picture folder then exists, but
    // no pictures or data file do.
    for (std::size_t frame = 0; frame < frames; ++frame) {
      progress(100.0 * static_cast<double>(frame + 1) / static_cast<double>(frames));
      if (stop.raised()) throw projects::ProcessingStopped();
    }
    write_project(output_dir, frames);
    return {frames, frame_count};
  }

  static QColor frame_colour(std::size_t frame) {
    // The level rises by 20 a frame and wraps at 256: frame 12 gives 240, frame 13 gives 4.
    // Colours first repeat at frame 64, which looks like frame 0.
    const int level = static_cast<int>(frame * 20 % 256);
    return QColor(level, level, 255 - level);
  }

  // Static, so a test can lay out an existing project without running any processing.
  static void write_project(const fs::path& folder, std::size_t frames) {
    projects::create_dir_if_not_exist(projects::picture_folder_path(folder));
    projects::FrameRecords records(frames);
    for (std::size_t frame = 0; frame < frames; ++frame) {
      // The height-to-width ratio of the pictures below: 360 / 640 = 0.5625.
      records[frame].y_scale = 0.5625;
      QImage picture(640, 360, QImage::Format_RGB888);
      picture.fill(frame_colour(frame));
      // PNG is lossless, so the exact colour survives for shown_frame() to compare.
      picture.save(QString::fromStdString(projects::picture_path(folder, frame).string()), "PNG");
    }
    projects::write_project_data_file(projects::data_file_path(folder), records);
  }

  std::size_t frames = 4;
  std::string failure;
  projects::VideoFrameCount frame_count;
};

// Reads the application's built-in English labels into the table type that Sender takes.
inline projects::LabelTable english_label_table() {
  const auto english = nlohmann::json::parse(app::Data::get_english_labels_json());
  return english.get<projects::LabelTable>();
}

// Ignores all the shell asks of it; errors and warnings shown this way do not reach
// `prompts.boxes`.
class NullShellUi : public app::ShellUi {
 public:
  void hide_main_window() override {}
  void show_error(const std::string&, const std::string&) override {}
  void show_warning(const std::string&, const std::string&) override {}
  void destroy_main_window() override {}
};

// Discovery record with cameras by name and their "W H" resolutions.
inline app::DiscoveryRecord camera_record(
    const std::vector<std::pair<std::string, int>>& cameras,
    const std::vector<std::pair<int, std::vector<std::string>>>& resolutions) {
  // Both keys are set to objects first, so they are present even when a list is empty. Camera
  // indexes become text because JSON object keys are strings: 0 is stored as "0".
  app::DiscoveryRecord record;
  record["connected_cameras"] = app::DiscoveryRecord::object();
  for (const auto& [name, index] : cameras) record["connected_cameras"][name] = index;
  record["camera_supported_resolutions"] = app::DiscoveryRecord::object();
  for (const auto& [index, list] : resolutions)
    record["camera_supported_resolutions"][std::to_string(index)] = list;
  return record;
}

// A window over a start-up state made here, with the real Sender sending to a local receiver.
class WindowTest : public ::testing::Test {
 public:
  // Members are built in the order they are declared, so root, shell_ui and out are ready when the
  // shell takes them.
  WindowTest() : shell(make_environment(), shell_ui, out) {
    fs::create_directories(application_path());
    shell.set_up_folders_log_and_labels();
    shell.ip_address = "127.0.0.1";
    shell.port = receiver.port();
  }

  ~WindowTest() override {
    // `window` is null in a test that never opened one.
    if (window) window->close_app();
  }

  fs::path application_path() const { return root.path() / "app"; }

  // Whether interface.log holds a line with a message starting with `start`.
  bool logged(const std::string& start) const {
    // Rendering the text as the log would and dropping the last character turns a whole line into
    // a prefix: "Processing:" then also matches a line for "Processing: cancelled".
    std::string line_start = app::render_log_line(start);
    line_start.pop_back();  // the closing quote
    std::istringstream log(read_file(shell.log_file_path / "interface.log"));
    for (std::string line; std::getline(log, line);)
      if (line.starts_with(line_start)) return true;
    return false;
  }
  fs::path selected_camera_file() const { return shell.log_file_path / "selected_camera.txt"; }
  fs::path hide_webcam_file() const { return shell.log_file_path / "hide_webcam.txt"; }

  // Two cameras on CAP_ANY: "Front" (0) with three resolutions, "Side" (1) with one.
  void with_cameras() {
    shell.camera_info["CAP_ANY"] = camera_record(
        {{"Front", 0}, {"Side", 1}}, {{0, {"640 360", "640 480", "1280 720"}}, {1, {"320 240"}}});
    shell.webcam_available = true;
    shell.capture_api_backends = app::cap_any();
    shell.webcam_id = 0;
    // The first of the front camera's resolutions, written "W x H" here but "W H" in the record.
    shell.current_resolution = "640 x 360";
  }

  // Builds and starts the window, then forgets the start-up's calls.
  void open_window() {
    window = std::make_unique<Interface>(shell, sender, processing, prompts);
    window->show();
    window->start(tracking);
    window->activateWindow();
    QApplication::setActiveWindow(window.get());
    tracking.calls.clear();
    // Datagrams from the start-up are thrown away too, so a later frames_sent() counts only what
    // the test caused.
    receiver_drain();
  }

  template <typename T>
  T& widget(const char* name) {
    // Both name and type must match. A miss throws with the name, which fails the test with a
    // clear message instead of dereferencing null.
    T* found = window->findChild<T*>(name);
    if (!found) throw std::runtime_error(std::string("no widget ") + name);
    return *found;
  }

  // "/MP/AUX" datagrams that arrived: one per frame sent.
  int frames_sent() {
    int count = 0;
    // Reading goes on until a receive returns nothing, and it uses the datagrams up: a second call
    // counts only newer ones.
    while (auto datagram = receiver.receive(50)) {
      // The string ends at the first zero byte, so just the text at the start of the datagram is
      // compared.
      const std::string address(reinterpret_cast<const char*>(datagram->data()));
      if (address == "/MP/AUX") ++count;
    }
    return count;
  }
  void receiver_drain() { frames_sent(); }

  // The grey level of the canvas picture, compared with the frames' colours.
  std::optional<std::size_t> shown_frame() const {
    // One pixel is enough, as each picture is a single flat colour.
    const QImage& image = window->canvas().image();
    if (image.isNull()) return std::nullopt;
    const QColor colour = image.pixelColor(5, 5);
    // Only frames 0 to 12 are tried; frame 13, for example, gives nullopt although a picture is
    // shown.
    for (std::size_t frame = 0; frame < 13; ++frame)
      if (FakeProcessing::frame_colour(frame) == colour) return frame;
    return std::nullopt;
  }

  // Declaration order matters from here on: members are destroyed in reverse, so the window goes
  // first and the folder last, after all that may use files in it.
  TempFolder root;
  orvane::test::RecordingDiagnostics out;
  NullShellUi shell_ui;
  orvane::test::UdpReceiver receiver;
  app::Shell shell;
  RecordingPrompts prompts;
  RecordingTracking tracking;
  FakeProcessing processing;
  // Errors from the sender land in `prompts.boxes` like the window's own. The callback uses
  // `prompts`, which is declared earlier and so outlives the sender.
  projects::Sender sender{
      english_label_table(),
      [this](const std::string& title, const std::string& text) { prompts.error(title, text); }};
  std::unique_ptr<Interface> window;

 private:
  // Called while the shell is still being built, so it may use `root` but not `shell` or the
  // members after it.
  app::ShellEnvironment make_environment() {
    app::ShellEnvironment environment;
    environment.platform = app::Platform::linux;
    environment.application_path = root.path() / "app";
    environment.home = root.path() / "home";
    // Each variable reads as unset, so the settings of the machine running the tests do not come
    // in through this lookup.
    environment.environment = [](const std::string&) { return std::nullopt; };
    return environment;
  }
};

}  // namespace orvane::window::test
