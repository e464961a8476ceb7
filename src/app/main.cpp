// Entry point of orvane: loading progress, the worker hand-over, the start-up, then the window.

#include "orvane/app/display_check.h"
#include "orvane/app/shell.h"
#include "orvane/diagnostics/contract_lines.h"
#include "orvane/diagnostics/diagnostics.h"
#include "orvane/diagnostics/version.h"
#include "orvane/offline/offline_detection.h"
#include "orvane/projects/chunk_worker.h"
#include "orvane/projects/sender.h"
#include "orvane/tracking/detector.h"
#include "orvane/window/interface.h"
#include "orvane/window/live_and_video_parts.h"
#include "orvane/window/qt_prompts.h"
#include "orvane/window/qt_translations.h"

#include <QApplication>
#include <QDir>
#include <QIcon>

#include <cstdlib>
#include <iostream>

namespace {

void print_progress(int percent) {
  orvane::diagnostics::standard_streams().progress(orvane::diagnostics::loading_line(percent));
}

// Builds the program's long-lived objects as locals, each after the ones it refers to, and then
// runs the event loop. Both early returns come before the window exists and hand back the status
// that the shell's refusal set.
int run_application(QApplication& application, int argc, char** argv) {
  orvane::app::ShellEnvironment environment;
  environment.application_path = QCoreApplication::applicationDirPath().toStdString();
  environment.home = QDir::homePath().toStdString();
  for (int i = 1; i < argc; ++i) environment.arguments.emplace_back(argv[i]);

  orvane::window::MessageBoxShellUi boxes;
  orvane::app::Shell shell(std::move(environment), boxes, orvane::diagnostics::standard_streams());
  // This has to come first: it fills the labels, the resource path and the log that the steps
  // below use.
  shell.set_up_folders_log_and_labels();
  const orvane::window::QtTranslations qt_translations(shell.labels);
  // The translations are built after the log is open, so their problem can be recorded there.
  if (!qt_translations.problem().empty()) shell.log_message(qt_translations.problem());
  if (shell.refuse_non_ascii_application_path()) return shell.exit_status();
  // False means that the camera finder is missing. A start without a camera still returns true and
  // goes on to the window.
  if (!shell.discover_cameras()) return shell.exit_status();
  shell.log_message("Initializing UIs");
  shell.read_hide_webcam();  // the Hide Webcam check box reads it

  orvane::window::QtPrompts prompts(shell.labels);
  // The sender gets its own complete table, with English already filled in for missing labels, and
  // shows its errors through prompts.
  orvane::projects::Sender sender(
      shell.labels.resolved_table(),
      [&prompts](const std::string& title, const std::string& text) { prompts.error(title, text); },
      shell.diagnostics());
  orvane::window::ParallelVideoProcessing processing(shell.resource_path,
                                                     {.diagnostics = &shell.diagnostics()});
  orvane::window::Interface window(shell, sender, processing, prompts);
  // The window takes prompts in its constructor, so prompts must exist first and can learn its
  // parent only now.
  prompts.set_parent(&window);
  if (auto icon = shell.window_icon_file())
    window.setWindowIcon(QIcon(QString::fromStdString(icon->string())));

  shell.log_message("Initializing Detector");
  orvane::window::LiveSource source;
  orvane::tracking::DetectorOptions detector_options = source.detector_options();
  // The options come from the live source; the diagnostics pointer is added before they are moved
  // into the detector.
  detector_options.diagnostics = &shell.diagnostics();
  orvane::tracking::Detector detector(shell.resource_path, std::move(detector_options));
  orvane::window::DetectorLiveTracking live(detector, source);
  window.show();
  window.start(live);
  // Blocks until the event loop ends, and its code becomes the process's exit status.
  return application.exec();
}

}  // namespace

int main(int argc, char** argv) {
  // Answered before the heap set-up and the first progress line, so a version request prints no
  // progress.
  if (orvane::diagnostics::print_version_if_asked("orvane", argc, argv)) return EXIT_SUCCESS;
  orvane::offline::set_up_heap();
  print_progress(10);
  // A worker process of video processing does its chunk and ends here, before any window.
  orvane::projects::run_worker_if_requested(orvane::offline::run_detect);
  print_progress(30);
  // Qt aborts when it finds no display; the user gets one line and a plain failure instead.
  if (const auto problem = orvane::app::missing_display(orvane::app::process_environment(),
                                                        {argv + 1, argv + argc})) {
    // This goes straight to standard error because neither the shell nor its log exists yet.
    std::cerr << *problem << '\n';
    return EXIT_FAILURE;
  }
  // Must exist before run_application, which asks Qt for the application folder and shows widgets.
  QApplication application(argc, argv);
  print_progress(50);
#ifdef _WIN32
  // Before OpenCV's Media Foundation backend first reads it.
  _putenv_s("OPENCV_VIDEOIO_MSMF_ENABLE_HW_TRANSFORMS", "0");
#endif
  print_progress(70);
  return run_application(application, argc, argv);
}
