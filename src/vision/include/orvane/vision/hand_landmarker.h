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

struct HandLandmarkerResult {
  // Per hand, one category: "Left" or "Right" (MediaPipe's label) with its score.
  std::vector<Classifications> handedness;
  // Per hand, 21 landmarks.
  std::vector<NormalizedLandmarks> hand_landmarks;
  // Per hand, 21 world landmarks (meters, origin near the hand's centre).
  std::vector<Landmarks> hand_world_landmarks;
};

struct HandLandmarkerOptions {
  BaseOptions base_options;
  RunningMode running_mode = RunningMode::IMAGE;
  // Maximum number of hands reported.
  int num_hands = 1;
  // Minimum palm detector score for a detection to count.
  float min_hand_detection_confidence = 0.5f;
  // Minimum landmark-model presence score for a hand to be reported.
  float min_hand_presence_confidence = 0.5f;
  // Region overlap (IoU) above which a detection and a tracked hand are the same hand.
  float min_tracking_confidence = 0.5f;
  // Required in LIVE_STREAM mode, refused otherwise. Runs on the landmarker's own thread; the
  // result lives until it returns (its storage serves the next frame).
  std::function<void(const StatusOr<HandLandmarkerResult>& result, const Image& image,
                     int64_t timestamp_ms)>
      result_callback;
};

class HandLandmarker {
 public:
  // Loads the bundle's hand_detector.tflite and hand_landmarks_detector.tflite.
  static std::unique_ptr<HandLandmarker> create(const HandLandmarkerOptions& options);
  ~HandLandmarker();

  HandLandmarkerResult detect(const Image& image);
  HandLandmarkerResult detect_for_video(const Image& image, int64_t timestamp_ms);
  void detect_async(const Image& image, int64_t timestamp_ms);
  void close();

  class Impl;

 private:
  explicit HandLandmarker(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvane::vision
