#pragma once

#include <opencv2/core/mat.hpp>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "orvane/diagnostics/diagnostics.h"
#include "orvane/protocol/motion_sender.h"
#include "orvane/tracking/capture_settings.h"
#include "orvane/tracking/frame_reader.h"
#include "orvane/tracking/landmark_extraction.h"
#include "orvane/tracking/model_files.h"
#include "orvane/tracking/session_observer.h"
#include "orvane/tracking/session_start_error.h"

namespace orvane::tracking {

class LiveSession;

struct DetectorOptions {
  // Makes a session's frame reader; the product opens a camera.
  CameraOpener open_camera;
  // Null in the product.
  SessionObserver* observer = nullptr;
  // Receives the start's lines and the sessions' ERROR lines.
  diagnostics::Diagnostics* diagnostics = &diagnostics::standard_streams();
};

// Live tracking as the window drives it: opens the camera, runs one LiveSession at a time (frame
// loop, live landmarkers, result handlers) and refreshes the preview.
class Detector {
 public:
  explicit Detector(std::filesystem::path mediapipe_task_path, DetectorOptions options = {});
  // Stops a running session.
  ~Detector();
  Detector(const Detector&) = delete;
  Detector& operator=(const Detector&) = delete;

  // Replaces the live motion sender; a running session sends through it from its next message.
  // Throws protocol::InvalidTarget for an unusable address or port.
  void setup_client(const std::string& remote_ip_address, int port);

  // Starts a live session, stopping a running one first. Every reason the session cannot start
  // (a camera that is not open when its opener returns or gives no frame size, an unknown
  // capture mode, a landmarker that cannot be created) is a SessionStartError, after which the
  // camera is released and the Detector idle; an unusable target is protocol::InvalidTarget
  // from setup_client, before anything else happens.
  void process_webcam_stream(const CaptureSettings& capture_settings);
  // Ends the running session: worker joined, camera released, landmarkers closed.
  void stop_webcam();

  // Whether a live session runs (or is being opened).
  bool is_processing() const { return process_webcam.load(); }
  // The latest preview image (RGB, scaled_width x scaled_height), or null; each is a new image,
  // never changed once stored.
  std::shared_ptr<const cv::Mat> preview_image() const { return webcam_img.load(); }
  // The running session's latest pose with a person, or null.
  std::shared_ptr<const PoseLandmarks> latest_pose() const;
  double current_y_scale() const { return y_scale; }
  int preview_width() const { return scaled_width; }
  int preview_height() const { return scaled_height; }

 private:
  // A start that failed: the camera, if opened, is released and the Detector is idle.
  void abandon_start();

  DetectorOptions options_;
  ModelFiles model_files_;

  // Shared with the session's threads; each value is replaced whole.
  protocol::MotionSenderSlot client;
  std::atomic<bool> process_webcam{false};
  std::atomic<std::shared_ptr<const cv::Mat>> webcam_img;

  // Window thread only: the camera while it opens, then the running session, which owns it.
  std::unique_ptr<FrameReader> cam;
  std::unique_ptr<LiveSession> session_;
  double y_scale = 0;
  int scaled_width = 320;
  int scaled_height = 0;
};

}  // namespace orvane::tracking
