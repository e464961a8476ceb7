#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "orvane/vision/containers.h"
#include "orvane/vision/error.h"
#include "orvane/vision/image.h"
#include "orvane/vision/task_options.h"

namespace orvane::vision {

struct PoseLandmarkerResult {
  // Per pose, 33 landmarks with visibility and presence.
  std::vector<NormalizedLandmarks> pose_landmarks;
  // Per pose, 33 world landmarks (meters, origin between the hips) with visibility and presence.
  std::vector<Landmarks> pose_world_landmarks;
};

struct PoseLandmarkerOptions {
  BaseOptions base_options;
  RunningMode running_mode = RunningMode::IMAGE;
  // Maximum number of poses reported.
  int num_poses = 1;
  // Minimum pose detector score for a detection to count.
  float min_pose_detection_confidence = 0.5f;
  // Minimum landmark-model presence score for a pose to be reported.
  float min_pose_presence_confidence = 0.5f;
  // Region overlap (IoU) above which a detection and a tracked pose are the same pose.
  float min_tracking_confidence = 0.5f;
  // Required in LIVE_STREAM mode, refused otherwise. Runs on the landmarker's own thread; the
  // result lives until it returns (its storage serves the next frame).
  std::function<void(const StatusOr<PoseLandmarkerResult>& result, const Image& image,
                     int64_t timestamp_ms)>
      result_callback;
};

class PoseLandmarker {
 public:
  // Loads the bundle's pose_detector.tflite and pose_landmarks_detector.tflite.
  static std::unique_ptr<PoseLandmarker> create(const PoseLandmarkerOptions& options);
  ~PoseLandmarker();

  // IMAGE mode.
  PoseLandmarkerResult detect(const Image& image);
  // VIDEO mode; timestamps must increase from call to call.
  PoseLandmarkerResult detect_for_video(const Image& image, int64_t timestamp_ms);
  // LIVE_STREAM mode; returns at once, the result reaches result_callback.
  void detect_async(const Image& image, int64_t timestamp_ms);
  // Waits for the frame being processed, then stops the landmarker's thread. Idempotent.
  void close();

  class Impl;

 private:
  explicit PoseLandmarker(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvane::vision
