#pragma once

#include <opencv2/core/mat.hpp>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "orvane/protocol/motion_sender.h"
#include "orvane/tracking/capture_settings.h"
#include "orvane/tracking/frame_reader.h"
#include "orvane/tracking/landmark_extraction.h"
#include "orvane/tracking/model_files.h"
#include "orvane/tracking/region_queue.h"
#include "orvane/vision/face_landmarker.h"
#include "orvane/vision/hand_landmarker.h"
#include "orvane/vision/image.h"
#include "orvane/vision/pose_landmarker.h"

namespace orvane::tracking {

using PoseLandmarks = std::vector<vision::NormalizedLandmark>;

// A live session that could not start; the camera is released and nothing else is left running.
class SessionStartError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The four region queues, by the landmarker their crops go to.
enum class RegionKind { both_hands, left_hand, right_hand, face };

// Watches a live session from its threads, for measurements; must not block.
class SessionObserver {
 public:
  virtual ~SessionObserver() = default;
  // On the frame loop, for every frame that passed the pacing.
  virtual void frame_accepted(int64_t timestamp_ms) = 0;
  // After each message went out; `function_name` is the handler or the frame loop that sent it.
  virtual void message_sent(std::string_view function_name, std::string_view address,
                            int64_t frame_timestamp_ms) = 0;
};

struct DetectorOptions {
  // Makes a session's frame reader; the product opens a camera.
  CameraOpener open_camera;
  // Null in the product.
  SessionObserver* observer = nullptr;
};

// The detection engine: the live session (camera, frame loop, live landmarkers, result
// handlers, preview) and the shared latest results.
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

  // Starts a live session, stopping a running one first. A camera that is not open when its
  // opener returns is reported on standard output and leaves the Detector idle. Throws
  // std::invalid_argument for an unknown capture mode and SessionStartError when a landmarker
  // cannot be created.
  void process_webcam_stream(const CaptureSettings& capture_settings);
  // Ends the running session: worker joined, camera released, landmarkers closed.
  void stop_webcam();

  // BGR frame or crop to an RGB image in a buffer of its own, as every landmarker input.
  static vision::Image opencv_to_mp_image(const cv::Mat& image);

  // Result handlers of the live landmarkers, each on its landmarker's thread. Each catches every
  // failure of its own and reports it as one ERROR line on standard error.
  void callback_pose(vision::StatusOr<vision::PoseLandmarkerResult> result,
                     const vision::Image& image, int64_t timestamp_ms);
  void callback_face(vision::StatusOr<vision::FaceLandmarkerResult> result,
                     const vision::Image& image, int64_t timestamp_ms);
  void callback_hands(vision::StatusOr<vision::HandLandmarkerResult> result,
                      const vision::Image& image, int64_t timestamp_ms);
  void callback_hands_left(vision::StatusOr<vision::HandLandmarkerResult> result,
                           const vision::Image& image, int64_t timestamp_ms);
  void callback_hands_right(vision::StatusOr<vision::HandLandmarkerResult> result,
                            const vision::Image& image, int64_t timestamp_ms);

  // Whether a live session runs (or is being opened).
  bool is_processing() const { return process_webcam.load(); }
  // The latest preview image (RGB, scaled_width x scaled_height), or null; each is a new image,
  // never changed once stored.
  std::shared_ptr<const cv::Mat> preview_image() const { return webcam_img.load(); }
  // The latest pose with a person, or null.
  std::shared_ptr<const PoseLandmarks> latest_pose() const { return pose_landmarks.load(); }
  double current_y_scale() const { return y_scale; }
  int preview_width() const { return scaled_width; }
  int preview_height() const { return scaled_height; }
  const ModelFiles& model_files() const { return model_files_; }
  // The producer side of a region queue belongs to the frame loop; outside a session, tests use
  // it to drive the result handlers without a camera.
  RegionQueue& region_queue(RegionKind kind);

 private:
  void process_webcam_frames_crop_approach();
  void process_frame(cv::Mat& frame, int64_t timestamp_ms);
  void submit_hands(const cv::Mat& frame, int64_t timestamp_ms, const Region& left,
                    const Region& right);
  void produce_preview(cv::Mat& frame);
  void create_landmarkers();
  void close_landmarkers();
  void reset_shared_state();
  std::shared_ptr<const protocol::MotionSender> sender() const;
  // Sends a payload, or the message with no arguments when it is empty; throws on failure.
  void send(std::string_view function_name, std::string_view address,
            const std::vector<float>& payload, int64_t timestamp_ms);
  void send(std::string_view function_name, std::string_view address, float value,
            int64_t timestamp_ms);

  DetectorOptions options_;
  ModelFiles model_files_;

  // Shared with the worker and result threads; each value is replaced whole.
  protocol::MotionSenderSlot client;
  std::atomic<bool> process_webcam{false};
  std::atomic<std::shared_ptr<const cv::Mat>> webcam_img;
  std::atomic<std::shared_ptr<const PoseLandmarks>> pose_landmarks;
  std::atomic<std::shared_ptr<const HandPoints2d>> left_hand_landmarks2d;
  std::atomic<std::shared_ptr<const HandPoints2d>> right_hand_landmarks2d;
  // One producer (the frame loop) and one consumer (the matching handler) each.
  std::unique_ptr<RegionQueue> timestamp_and_both_hands_bbox;
  std::unique_ptr<RegionQueue> timestamp_and_left_hand_bbox;
  std::unique_ptr<RegionQueue> timestamp_and_right_hand_bbox;
  std::unique_ptr<RegionQueue> timestamp_and_face_bbox;

  // Set by the window's thread before the worker and the landmarkers start; read-only after.
  std::unique_ptr<FrameReader> cam;
  std::optional<int> flip_code;
  double y_scale = 0;
  int scaled_width = 320;
  int scaled_height = 0;
  std::string capture_mode;
  double interval = 0;
  bool hide_webcam = false;
  std::unique_ptr<vision::HandLandmarker> landmarker_hands;
  std::unique_ptr<vision::FaceLandmarker> landmarker_face;
  std::unique_ptr<vision::PoseLandmarker> landmarker_pose;
  std::unique_ptr<vision::HandLandmarker> landmarker_hands_left;
  std::unique_ptr<vision::HandLandmarker> landmarker_hands_right;
  std::thread thread_process_webcam_frames;

  // Frame loop only.
  int64_t last_timestamp = 0;
};

}  // namespace orvane::tracking
