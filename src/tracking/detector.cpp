#include "orvane/tracking/detector.h"

#include <iostream>

#include "live_session.h"
#include "orvane/tracking/preview_size.h"
#include "orvane/tracking/webcam.h"

namespace orvane::tracking {
Detector::Detector(std::filesystem::path mediapipe_task_path, DetectorOptions options)
    : options_(std::move(options)) {
  if (!options_.open_camera) options_.open_camera = open_webcam;
  model_files_ = ModelFiles::in_folder(mediapipe_task_path);
}

Detector::~Detector() { stop_webcam(); }

void Detector::setup_client(const std::string& remote_ip_address, int port) {
  std::cout << "Remote IP address " << remote_ip_address << std::endl;
  client.replace(std::make_shared<const protocol::MotionSender>(
      protocol::MotionTarget{remote_ip_address, port}));
}

void Detector::process_webcam_stream(const CaptureSettings& capture_settings) {
  setup_client(capture_settings.ip_address, capture_settings.port);
  webcam_img.store(nullptr);
  if (process_webcam.load()) stop_webcam();
  process_webcam.store(true);

  std::cout << "Start webcam: " << capture_settings.webcam_id << std::endl;
  cam = options_.open_camera(capture_settings.webcam_id, capture_settings.api_backends);
  std::cout << "Test webcam state" << std::endl;
  // Both readers open before their opener returns: there is nothing to wait for.
  const bool opened = cam->is_opened();
  if (!opened) std::cout << "Error: Unable to open webcam." << std::endl;
  std::cout << "Get resolution: " << capture_settings.resolution.width << "x"
            << capture_settings.resolution.height << std::endl;
  cv::Size size{0, 0};
  if (opened) {
    cam->set_resolution(capture_settings.resolution);
    size = cam->get_resolution();
  }
  std::cout << "width " << size.width << " height " << size.height << std::endl;
  if (size.width == 0 || size.height == 0) {
    std::cout << "Failed to grab a frame" << std::endl;
    cam->stop();
    cam.reset();
    process_webcam.store(false);
    return;
  }

  try {
    y_scale = frame_y_scale(size.width, size.height);
    scaled_height = tracking::preview_height(size.width, size.height);
    session_ = std::make_unique<LiveSession>(
        LiveSessionConfig{
            .model_files = model_files_,
            .flip_code = capture_settings.flip_code,
            .interval_ms = capture_mode_interval_ms(capture_settings.capture_mode),
            .y_scale = y_scale,
            .preview_size = cv::Size(scaled_width, scaled_height),
            .preview = capture_settings.hide_webcam ? PreviewMode::hidden : PreviewMode::shown,
            .observer = options_.observer},
        client, webcam_img);
  } catch (...) {
    cam->stop();
    cam.reset();
    process_webcam.store(false);
    throw;
  }

  hide_webcam = capture_settings.hide_webcam;
  session_->start(std::move(cam));
}

void Detector::stop_webcam() {
  if (!process_webcam.load()) return;
  process_webcam.store(false);
  session_.reset();
}

std::shared_ptr<const PoseLandmarks> Detector::latest_pose() const {
  return session_ ? session_->latest_pose() : nullptr;
}

}  // namespace orvane::tracking
