#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "orvane/vision/containers.h"
#include "orvane/vision/error.h"
#include "orvane/vision/image.h"
#include "orvane/vision/task_options.h"

namespace orvane::vision {

struct FaceLandmarkerResult {
  // Per face, 478 landmarks (468 mesh points, then the two irises).
  std::vector<NormalizedLandmarks> face_landmarks;
  // Per face, 52 categories in the model's order ("_neutral" first); set only when requested.
  std::optional<std::vector<Classifications>> face_blendshapes;
};

struct FaceLandmarkerOptions {
  BaseOptions base_options;
  RunningMode running_mode = RunningMode::IMAGE;
  // Maximum number of faces reported.
  int num_faces = 1;
  // Minimum face detector score for a detection to count.
  float min_face_detection_confidence = 0.5f;
  // Minimum landmark-model presence score for a face to be reported.
  float min_face_presence_confidence = 0.5f;
  // Region overlap (IoU) above which a detection and a tracked face are the same face.
  float min_tracking_confidence = 0.5f;
  // Runs the blendshape network on each face.
  bool output_face_blendshapes = false;
  // Not supported: create() refuses true.
  bool output_facial_transformation_matrixes = false;
  // Required in LIVE_STREAM mode, refused otherwise. Runs on the landmarker's own thread; the
  // result lives until it returns (its storage serves the next frame).
  std::function<void(const StatusOr<FaceLandmarkerResult>& result, const Image& image,
                     int64_t timestamp_ms)>
      result_callback;
};

class FaceLandmarker {
 public:
  // Loads the bundle's face_detector.tflite, face_landmarks_detector.tflite and, with
  // blendshapes, face_blendshapes.tflite.
  static std::unique_ptr<FaceLandmarker> create(const FaceLandmarkerOptions& options);
  ~FaceLandmarker();

  FaceLandmarkerResult detect(const Image& image);
  FaceLandmarkerResult detect_for_video(const Image& image, int64_t timestamp_ms);
  void detect_async(const Image& image, int64_t timestamp_ms);
  void close();

  class Impl;

 private:
  explicit FaceLandmarker(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvane::vision
