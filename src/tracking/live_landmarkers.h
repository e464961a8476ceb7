#pragma once

#include <memory>

#include "orvane/tracking/model_files.h"
#include "orvane/tracking/result_handlers.h"
#include "orvane/vision/face_landmarker.h"
#include "orvane/vision/hand_landmarker.h"
#include "orvane/vision/pose_landmarker.h"

namespace orvane::tracking {

// The five LIVE_STREAM landmarkers of one live session, each answering through its handler.
struct LiveLandmarkers {
  std::unique_ptr<vision::HandLandmarker> hands;
  std::unique_ptr<vision::FaceLandmarker> face;
  std::unique_ptr<vision::PoseLandmarker> pose;
  std::unique_ptr<vision::HandLandmarker> hands_left;
  std::unique_ptr<vision::HandLandmarker> hands_right;

  // Two hands, face with blendshapes, pose lite, then one hand for each side's crop. Throws
  // SessionStartError naming the landmarker and its model file; those made before are closed.
  LiveLandmarkers(const ModelFiles& model_files, ResultHandlers& handlers);
  // Face, pose, two hands, left, right; no handler is called after it.
  ~LiveLandmarkers();
  LiveLandmarkers(const LiveLandmarkers&) = delete;
  LiveLandmarkers& operator=(const LiveLandmarkers&) = delete;

 private:
  void close_all();
};

}  // namespace orvane::tracking
