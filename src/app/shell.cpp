/*
 * Carries out the start-up decisions of the main window and keeps their results in the shell's
 * fields. The folder step comes first because it sets the paths, the log and the labels that the
 * later steps read. A refusal hides the window, shows an error box and sets exit status 1 for the
 * caller to return. The save methods write the current fields back to the per-user folder under
 * the names that start-up reads.
 */
#include "orvane/app/shell.h"

#include "orvane/app/capture_backend.h"
#include "orvane/app/settings_files.h"

namespace orvane::app {

namespace fs = std::filesystem;

// diagnostics_ keeps a reference to log_, so log_ must stay declared before it. The ui and console
// objects are held by reference and must outlive the shell.
Shell::Shell(ShellEnvironment environment, ShellUi& ui, diagnostics::Diagnostics& console)
    : environment_(std::move(environment)), ui_(ui), diagnostics_(console, log_) {}

void Shell::set_up_folders_log_and_labels() {
  is_windows = environment_.platform == Platform::windows;
  application_path = environment_.application_path;
  diagnostics_.info("application_path " + application_path.string());

  log_file_path = per_user_folder(environment_.platform, application_path, environment_.home,
                                  environment_.environment);
  std::error_code error;
  // A folder that already exists is no error. A failure is only reported and the start goes on; as
  // the log is not open yet, the line reaches just the console.
  fs::create_directories(log_file_path, error);
  if (error) {
    diagnostics_.error("per-user folder " + log_file_path.string() +
                       " cannot be created: " + error.message());
  }
  diagnostics_.info("log_file_path " + log_file_path.string());

  // Needs the folder made above; log messages sent before this call are dropped.
  log_.set_up(log_file_path);
  log_.log_message("application_path: " + application_path.string());
  log_.log_message("Start orvane");

  // Loaded after the log is open, so that an ignored replacement file or a missing label is
  // recorded.
  labels = Labels::load(application_path, log_);

  const RunKind run_kind =
      is_development_run(application_path) ? RunKind::kDevelopment : RunKind::kInstalled;
  resource_path = resource_folder(environment_.platform, application_path, run_kind);
  log_.log_message("resource_path: " + resource_path.string());
}

// Returns true in every case, so a caller can pass the result on directly or, like
// discover_cameras, negate it.
bool Shell::refuse(const std::string& text_key) {
  // Also a diagnostic line, for a start from a terminal or a script.
  diagnostics_.info(labels.get("Cannot start Orvane") + ": " + labels.get(text_key));
  ui_.hide_main_window();
  ui_.show_error(labels.get("Cannot start Orvane"), labels.get(text_key));
  exit_status_ = 1;
  return true;
}

bool Shell::refuse_non_ascii_application_path() {
  // Relies on is_windows from the folder step. With command-line arguments the path is not checked
  // at all.
  if (!is_windows || !environment_.arguments.empty()) return false;
  if (!has_non_ascii(application_path)) return false;
  return refuse("Start Error Message");
}

std::optional<fs::path> Shell::window_icon_file() const {
  if (!environment_.arguments.empty()) return std::nullopt;
  // The macOS icon is looked up relative to the working directory, not the application folder.
  const fs::path icon =
      is_windows ? application_path / "icons" / "webcam.ico" : fs::path("icons") / "webcam.icns";
  std::error_code error;
  if (!fs::exists(icon, error)) return std::nullopt;
  return icon;
}

bool Shell::discover_cameras() {
  ip_address = "127.0.0.1";
  port = 39540;
  log_.log_message("Run camera_finder");
  std::error_code error;
  // Checked before any discovery, so a refusal leaves the camera fields as they were.
  if (!fs::exists(camera_finder_path(environment_.platform, resource_path), error)) {
    return !refuse("Camera Finder Not Found");
  }
  const DiscoveryConfig config{environment_.platform, resource_path, log_file_path,
                               environment_.camera_finder_time_limit};
  // The qualified name is required: inside this method the plain name would find the member
  // function itself.
  auto result = orvane::app::discover_cameras(config, log_);
  camera_info = std::move(result.camera_info);
  directshow_available = result.directshow_available;
  webcam_available = result.webcam_available;
  capture_api_backends = result.capture_api_backends;
  flip_h = result.flip_h;
  flip_v = result.flip_v;
  webcam_id = result.webcam_id;
  current_resolution = result.current_resolution;
  video_file = result.video_file;
  // Having no camera is not a refusal: the user is warned and the start continues for video work.
  if (!webcam_available)
    ui_.show_warning(labels.get("Camera Not Found"), labels.get("Video Only Mode"));
  return true;
}

CameraLists Shell::camera_lists() {
  return compute_camera_lists(camera_info, capture_api_backends, webcam_id, environment_.platform,
                              log_file_path, log_);
}

void Shell::read_hide_webcam() {
  hide_webcam = read_hide_webcam_file(log_file_path / "hide_webcam.txt");
}

void Shell::save_selected_webcam_info() {
  // The values follow the member order of CameraSelection. Both flips are bool, so swapping them
  // would compile and silently exchange the two settings.
  const CameraSelection selection{webcam_id, current_resolution, capture_api_backends, flip_h,
                                  flip_v,    video_file};
  save_selected_camera_file(log_file_path / "selected_camera.txt", selection, diagnostics_);
}

void Shell::save_hide_webcam() {
  write_hide_webcam_file(log_file_path / "hide_webcam.txt", hide_webcam);
}

void Shell::set_stop_live_tracking(std::function<void()> stop_webcam) {
  stop_webcam_ = std::move(stop_webcam);
}

void Shell::close_app() {
  // Tracking stops before the window goes away. The hook is empty until the window registers one,
  // and calling an empty std::function would throw.
  if (stop_webcam_) stop_webcam_();
  ui_.destroy_main_window();
  exit_status_ = 0;
}

}  // namespace orvane::app
