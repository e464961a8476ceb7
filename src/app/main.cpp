// Entry point of orvane: loading progress, the worker hand-over, then the start-up.

#include "orvane/app/shell.h"
#include "orvane/projects/chunk_worker.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <stdexcept>

namespace {

void print_progress(const char* text) {
  // A carriage return lets the next progress line overwrite this one on a console.
  std::cout << text << '\r' << std::flush;
}

// Offline detection of one chunk, run by the worker processes of video processing.
orvane::projects::FrameRecords detect_video_chunk(const orvane::projects::ChunkJob& job,
                                                  const orvane::projects::ProgressCallback&) {
  throw std::runtime_error("offline video detection is not part of this build yet (video " +
                           job.video_path.string() + ")");
}

// A process started as a worker of video processing does its chunk and ends here; any other
// process returns at once.
void hand_over_video_worker() { orvane::projects::run_worker_if_requested(detect_video_chunk); }

// Boxes on standard error until the main window exists and implements them.
class ConsoleShellUi : public orvane::app::ShellUi {
 public:
  void hide_main_window() override {}
  void show_error(const std::string& title, const std::string& text) override {
    std::cerr << "Error: " << title << ": " << text << std::endl;
  }
  void show_warning(const std::string& title, const std::string& text) override {
    std::cerr << "Warning: " << title << ": " << text << std::endl;
  }
  void destroy_main_window() override {}
};

int run_start_up(int argc, char** argv) {
  orvane::app::ShellEnvironment environment;
  environment.application_path = QCoreApplication::applicationDirPath().toStdString();
  environment.home = QDir::homePath().toStdString();
  for (int i = 1; i < argc; ++i) environment.arguments.emplace_back(argv[i]);

  ConsoleShellUi ui;
  orvane::app::Shell shell(std::move(environment), ui, std::cout);
  shell.set_up_folders_log_and_labels();
  if (shell.refuse_non_ascii_application_path()) return shell.exit_status();
  if (!shell.discover_cameras()) return shell.exit_status();
  shell.log_message("Initializing UIs");
  shell.read_hide_webcam();
  std::cout << "Start-up done (" << (shell.webcam_available ? "webcam" : "video-only")
            << " mode); the main window is not built yet." << std::endl;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  print_progress("Loading 10%...");
  // The OSC sender is linked into the program; nothing is left to load at run time.
  print_progress("Loading 30%...");
  const QCoreApplication application(argc, argv);
  print_progress("Loading 50%...");
#ifdef _WIN32
  // Before OpenCV's Media Foundation backend first reads it.
  _putenv_s("OPENCV_VIDEOIO_MSMF_ENABLE_HW_TRANSFORMS", "0");
#endif
  print_progress("Loading 70%...");
  hand_over_video_worker();
  return run_start_up(argc, argv);
}
