// Takes the README's pictures of the real window: the webcam layout with a video file standing
// in for the camera, processing, the video layout with the processed project, and both dialogs,
// with the English labels or with the shipped Japanese ones. Run under Xvfb by
// docs/take_screenshots.sh.

#include "orvane/app/shell.h"
#include "orvane/offline/offline_detection.h"
#include "orvane/projects/chunk_worker.h"
#include "orvane/tracking/video_file_camera.h"
#include "orvane/window/interface.h"
#include "orvane/window/live_and_video_parts.h"
#include "orvane/window/qt_prompts.h"
#include "orvane/window/qt_translations.h"
#include "orvane/window/settings_dialogs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

#include <filesystem>
#include <iostream>
#include <optional>
#include <vector>

namespace fs = std::filesystem;
using namespace orvane;

namespace {

// Message boxes go to the console; choosers answer from a list.
class ScriptedPrompts : public window::Prompts {
 public:
  void information(const std::string& title, const std::string& text) override {
    std::cout << title << ": " << text << std::endl;
  }
  void warning(const std::string& title, const std::string& text) override {
    information(title, text);
  }
  void error(const std::string& title, const std::string& text) override {
    information(title, text);
  }
  // The script may process into a folder of an earlier run: replace it.
  bool question(const std::string& title, const std::string& text) override {
    information(title, text);
    return true;
  }
  std::optional<fs::path> choose_file(const std::string&, const fs::path&) override {
    return next();
  }
  std::optional<fs::path> choose_folder(const fs::path&) override { return next(); }

  std::vector<fs::path> answers;

 private:
  std::optional<fs::path> next() {
    if (answers.empty()) return std::nullopt;
    fs::path answer = answers.front();
    answers.erase(answers.begin());
    return answer;
  }
};

// Real processing; the window is pictured once while the bar is halfway.
class PicturedProcessing : public window::VideoProcessing {
 public:
  PicturedProcessing(fs::path resource_path, fs::path picture)
      : real_(std::move(resource_path)), picture_(std::move(picture)) {}

  // Set once the window exists.
  QWidget* window = nullptr;

  window::ProcessedProject process(const fs::path& video, const fs::path& output_dir,
                                   const window::ProcessingProgress& progress,
                                   const projects::StopRequest& stop) override {
    return real_.process(
        video, output_dir,
        [&](double percent) {
          progress(percent);
          if (percent < 50 || taken_) return;
          // Progress comes on the processing's thread; the window is drawn on its own.
          QMetaObject::invokeMethod(
              window,
              [this] { taken_ = window->grab().save(QString::fromStdString(picture_.string())); },
              Qt::BlockingQueuedConnection);
        },
        stop);
  }

 private:
  window::ParallelVideoProcessing real_;
  fs::path picture_;
  bool taken_ = false;
};

void save(QWidget& widget, const fs::path& file) {
  // Layout requests climb one parent per round of events; let them all settle first.
  QElapsedTimer settling;
  settling.start();
  while (settling.elapsed() < 500) QApplication::processEvents(QEventLoop::AllEvents, 50);
  if (!widget.grab().save(QString::fromStdString(file.string())))
    std::cerr << "cannot write " << file << std::endl;
  else
    std::cout << "wrote " << file.string() << std::endl;
}

template <typename T>
T& child(QWidget& window, const char* name) {
  return *window.findChild<T*>(name);
}

}  // namespace

int main(int argc, char** argv) {
  projects::run_worker_if_requested(offline::run_detect);
  const std::string language = argc == 7 ? argv[6] : "";
  if (language != "english" && language != "japanese") {
    std::cerr << "usage: " << argv[0]
              << " CAMERA_VIDEO VIDEO_TO_PROCESS RESOURCE_FOLDER WORK_FOLDER PICTURE_FOLDER"
                 " english|japanese\n";
    return 2;
  }
  const fs::path camera_video = argv[1], video = argv[2], resource = argv[3], work = argv[4],
                 pictures = argv[5];
  QApplication application(argc, argv);

  app::ShellEnvironment environment;
  environment.application_path = QCoreApplication::applicationDirPath().toStdString();
  environment.home = work / "home";
  window::MessageBoxShellUi shell_ui;
  app::Shell shell(environment, shell_ui, diagnostics::standard_streams());
  shell.set_up_folders_log_and_labels();
  // The Japanese table is the one shipped beside the program.
  if (language == "english") shell.labels = app::Labels::english();
  if (language == "japanese" && !shell.labels.is_replacement()) {
    std::cerr << "no label_japanese.json beside " << argv[0] << std::endl;
    return 1;
  }
  const window::QtTranslations qt_translations(shell.labels);
  // One stand-in camera: the video file.
  app::DiscoveryRecord record;
  record["connected_cameras"]["Video file camera"] = 0;
  record["camera_supported_resolutions"]["0"] = {"1280 720", "640 360"};
  shell.camera_info["CAP_ANY"] = record;
  shell.webcam_available = true;
  shell.capture_api_backends = app::cap_any();
  shell.webcam_id = 0;
  shell.current_resolution = "1280 x 720";

  ScriptedPrompts prompts;
  projects::Sender sender(shell.labels.resolved_table(),
                          [&prompts](const std::string& title, const std::string& text) {
                            prompts.error(title, text);
                          });
  PicturedProcessing processing(resource, pictures / "processing.png");
  window::Interface window(shell, sender, processing, prompts);
  processing.window = &window;

  window::LiveSource source([camera_video](int, int) {
    return std::make_unique<tracking::VideoFileCamera>(camera_video);
  });
  tracking::Detector detector(resource, source.detector_options());
  window::DetectorLiveTracking live(detector, source);
  window.show();
  window.start(live);

  QTimer::singleShot(4000, &window, [&] {
    save(window, pictures / "webcam_layout.png");
    child<QPushButton>(window, "source_Video").click();
    prompts.answers = {video, work / "project"};
    child<QPushButton>(window, "open_video").click();
    child<QPushButton>(window, "output_folder").click();
    child<QPushButton>(window, "process_button").click();
    auto& slider = child<QSlider>(window, "frame_scale");
    slider.setValue(slider.maximum() / 2);
    child<QLineEdit>(window, "keep_right").setText("40-45");
    save(window, pictures / "video_layout.png");

    window.open_ip_address_window();
    save(*window.findChildren<window::IpAddressDialog*>().back(),
         pictures / "ip_address_dialog.png");
    window.open_play_settings_window();
    save(*window.findChildren<window::PlaySettingsDialog*>().back(),
         pictures / "play_settings_dialog.png");
    window.close();
  });
  return application.exec();
}
