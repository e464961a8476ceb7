#pragma once

#include <memory>

#include "orvane/offline/offline_detection.h"
#include "orvane/vision/face_landmarker.h"
#include "orvane/vision/hand_landmarker.h"
#include "orvane/vision/pose_landmarker.h"

namespace orvane::offline {

// The five VIDEO-mode landmarkers of one offline detection call, closed when it ends.
struct OfflineLandmarkers {
  std::unique_ptr<vision::PoseLandmarker> pose;
  std::unique_ptr<vision::HandLandmarker> hands;
  std::unique_ptr<vision::HandLandmarker> hands_left;
  std::unique_ptr<vision::HandLandmarker> hands_right;
  std::unique_ptr<vision::FaceLandmarker> face;

  OfflineLandmarkers() = default;
  OfflineLandmarkers(OfflineLandmarkers&&) = default;
  OfflineLandmarkers& operator=(OfflineLandmarkers&&) = default;
  ~OfflineLandmarkers();
};

// Heavy pose; two hands; one hand for each side's crop; one face with blendshapes. Throws
// std::runtime_error naming the landmarker and its model file when one cannot be created.
OfflineLandmarkers create_offline_landmarkers(const tracking::ModelFiles& model_files,
                                              int num_threads);

}  // namespace orvane::offline
