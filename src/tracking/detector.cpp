/*
 * Starts and stops live sessions. process_webcam_stream sets the motion target, ends a running
 * session, opens the camera, derives the preview scale from the frame size and builds a
 * LiveSession, which gets the camera last. The session holds the sender slot and preview image in
 * common with the Detector. Failures while opening the camera or building the session go through
 * abandon_start, so that another start can follow.
 */
#include "orvane/tracking/detector.h"

#include "live_session.h"
#include "orvane/diagnostics/contract_lines.h"
#include "orvane/tracking/preview_size.h"
#include "orvane/tracking/webcam.h"

#include <stdexcept>
#include <string>
#include <string_view>

namespace orvane::tracking {
namespace {

// The capture mode's spacing of accepted frames; an unknown mode is a start that failed.
double start_interval_ms(std::string_view capture_mode) {
  // Translated here so that callers see one exception type for a bad mode and a failed camera.
  try {
    return capture_mode_interval_ms(capture_mode);
  } catch (const std::invalid_argument& error) {
    throw SessionStartError(error.what());
  }
}

}  // namespace

Detector::Detector(std::filesystem::path mediapipe_task_path, DetectorOptions options)
    : options_(std::move(options)) {
  if (!options_.open_camera) options_.open_camera = open_webcam;
  model_files_ = ModelFiles::in_folder(mediapipe_task_path);
}

Detector::~Detector() { stop_webcam(); }

void Detector::setup_client(const std::string& remote_ip_address, int port) {
  options_.diagnostics->info(diagnostics::live_target_line(remote_ip_address));
  // The new sender is built before the slot is touched, so a target that throws leaves the
  // previous sender in place.
  client.replace(std::make_shared<const protocol::MotionSender>(
      protocol::MotionTarget{remote_ip_address, port}));
}

void Detector::process_webcam_stream(const CaptureSettings& capture_settings) {
  setup_client(capture_settings.ip_address, capture_settings.port);
  webcam_img.store(nullptr);
  if (process_webcam.load()) stop_webcam();
  // Set before the camera opens, so is_processing already answers true during a slow open.
  process_webcam.store(true);

  diagnostics::Diagnostics& out = *options_.diagnostics;
  out.info("Start webcam: " + std::to_string(capture_settings.webcam_id));
  try {
    cam = options_.open_camera(capture_settings.webcam_id, capture_settings.api_backends);
  } catch (const std::exception& error) {
    abandon_start();
    throw SessionStartError(error.what());
  }
  out.info("Test webcam state");
  // Both readers open before their opener returns: there is nothing to wait for.
  const bool opened = cam->is_opened();
  if (!opened) out.error("Error: Unable to open webcam.");
  out.info("Get resolution: " + std::to_string(capture_settings.resolution.width) + "x" +
           std::to_string(capture_settings.resolution.height));
  // Stays 0x0 when the camera did not open, so the size check below catches both failures. That
  // check also keeps a zero width out of the divisions that follow.
  cv::Size size{0, 0};
  if (opened) {
    cam->set_resolution(capture_settings.resolution);
    size = cam->get_resolution();
  }
  out.info("width " + std::to_string(size.width) + " height " + std::to_string(size.height));
  if (size.width == 0 || size.height == 0) {
    out.error("Failed to grab a frame");
    abandon_start();
    throw SessionStartError("camera " + std::to_string(capture_settings.webcam_id) +
                            (opened ? " gives no frame size" : " did not open"));
  }

  try {
    // Both values must be set before the config reads them. A 1280x720 frame gives y_scale 0.5625
    // and a preview height of 720 * 0.25 = 180.
    y_scale = frame_y_scale(size.width, size.height);
    scaled_height = tracking::preview_height(size.width, size.height);
    session_ = std::make_unique<LiveSession>(
        LiveSessionConfig{
            .model_files = model_files_,
            .flip_code = capture_settings.flip_code,
            .interval_ms = start_interval_ms(capture_settings.capture_mode),
            .y_scale = y_scale,
            .preview_size = cv::Size(scaled_width, scaled_height),
            .preview = capture_settings.hide_webcam ? PreviewMode::hidden : PreviewMode::shown,
            .observer = options_.observer,
            .diagnostics = options_.diagnostics},
        client, webcam_img);
  } catch (...) {
    // The camera is still held here, since it moves to the session only in start; rethrowing keeps
    // the exception's type.
    abandon_start();
    throw;
  }

  session_->start(std::move(cam));
}

void Detector::abandon_start() {
  if (cam) cam->stop();
  cam.reset();
  process_webcam.store(false);
}

void Detector::stop_webcam() {
  // Makes a repeated stop harmless, such as the destructor's after an explicit one.
  if (!process_webcam.load()) return;
  process_webcam.store(false);
  // Destroying the session ends it; latest_pose returns null from then on.
  session_.reset();
}

std::shared_ptr<const PoseLandmarks> Detector::latest_pose() const {
  return session_ ? session_->latest_pose() : nullptr;
}

}  // namespace orvane::tracking
