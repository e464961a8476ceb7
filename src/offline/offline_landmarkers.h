#pragma once

#include <memory>

#include "orvane/offline/offline_detection.h"
#include "orvane/vision/face_landmarker.h"
#include "orvane/vision/hand_landmarker.h"
#include "orvane/vision/pose_landmarker.h"

namespace orvane::offline {

// VIDEO-mode landmarkers of one offline detection call, closed when it ends. Each step of the
// call's pipeline creates, runs and closes its own on its thread, the others left empty.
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

// Each throws std::runtime_error naming the landmarker and its model file when one cannot be
// created. Heavy pose:
OfflineLandmarkers create_pose_landmarker(const tracking::ModelFiles& model_files, int num_threads);
// Two hands, and one hand for each side's crop:
OfflineLandmarkers create_hand_landmarkers(const tracking::ModelFiles& model_files,
                                           int num_threads);
// One face with blendshapes:
OfflineLandmarkers create_face_landmarker(const tracking::ModelFiles& model_files, int num_threads);

}  // namespace orvane::offline
