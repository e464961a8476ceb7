#pragma once

#include "orvane/app/camera_discovery.h"
#include "orvane/app/camera_lists.h"
#include "orvane/app/capture_backend.h"
#include "orvane/app/folders.h"
#include "orvane/app/labels.h"
#include "orvane/app/log.h"
#include "orvane/app/platform.h"
#include "orvane/app/shell_diagnostics.h"
#include "orvane/app/shell_ui.h"
#include "orvane/diagnostics/diagnostics.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvane::app {

// What the start-up learns from the process it runs in.
struct ShellEnvironment {
  Platform platform = current_platform();
  std::filesystem::path application_path;
  std::filesystem::path home;
  EnvironmentReader environment = process_environment();
  std::vector<std::string> arguments;  // command-line arguments after the program name
  std::chrono::milliseconds camera_finder_time_limit{30000};
};

// The start-up steps of the main window that decide, in the order the window calls them, and the
// shell fields they set. Diagnostic lines go to `console`.
class Shell {
 public:
  Shell(ShellEnvironment environment, ShellUi& ui, diagnostics::Diagnostics& console);

  // Application folder, per-user folder (created), log, labels and resource folder.
  void set_up_folders_log_and_labels();

  // Windows, started without arguments, application folder not pure ASCII: hides the window,
  // shows the error box and returns true; the caller ends with exit_status().
  bool refuse_non_ascii_application_path();

  // The window icon to set when it exists; none when started with arguments.
  std::optional<std::filesystem::path> window_icon_file() const;

  // Motion target defaults and camera discovery. Returns false when camera_finder is missing
  // (window hidden, error box shown); shows the video-only warning when no camera was found.
  bool discover_cameras();

  // The camera device panel's lists for the backend in use; may correct webcam_id. Needs a
  // webcam.
  CameraLists camera_lists();

  // Hide Webcam from hide_webcam.txt.
  void read_hide_webcam();

  // Rewrites selected_camera.txt and hide_webcam.txt from the current fields.
  void save_selected_webcam_info();
  void save_hide_webcam();

  // Stops live tracking through the hook the window registered, destroys the window; exit 0.
  void close_app();
  void set_stop_live_tracking(std::function<void()> stop_webcam);

  int exit_status() const { return exit_status_; }
  // The user's home folder, where the choosers first open.
  const std::filesystem::path& home() const { return environment_.home; }

  Log& log() { return log_; }
  // What the libraries write their diagnostics to.
  diagnostics::Diagnostics& diagnostics() { return diagnostics_; }
  void log_message(std::string_view message) { log_.log_message(message); }

  // Shell fields.
  bool is_windows = false;
  std::filesystem::path application_path;
  std::filesystem::path resource_path;
  std::filesystem::path log_file_path;
  Labels labels = Labels::english();
  std::string ip_address = "127.0.0.1";
  int port = 39540;
  // Discovery fields.
  CameraInfo camera_info;
  bool directshow_available = false;
  bool webcam_available = false;
  int capture_api_backends = cap_any();
  // The stored camera and resolution, kept without a webcam for a later start with one.
  int webcam_id = 0;
  std::string current_resolution = "640 x 360";
  bool flip_h = true;
  bool flip_v = false;
  // A video file looped as the live source instead of the camera; empty for the camera.
  std::filesystem::path video_file;
  bool hide_webcam = false;

 private:
  bool refuse(const std::string& text_key);

  ShellEnvironment environment_;
  ShellUi& ui_;
  Log log_;
  ShellDiagnostics diagnostics_;
  std::function<void()> stop_webcam_;
  int exit_status_ = 0;
};

}  // namespace orvane::app
