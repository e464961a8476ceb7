#pragma once

#include <nlohmann/json.hpp>

#include "orvane/vision/face_landmarker.h"
#include "orvane/vision/hand_landmarker.h"
#include "orvane/vision/pose_landmarker.h"

namespace orvane::landmarks {

// Frame record parts in the schema of MediaPipe's reference files
// ("mediapipe-landmark-reference/1"):
// pose: null or {landmarks [x,y,z,visibility,presence], worldLandmarks [x,y,z,visibility]};
// hands: [{handedness {categoryName, score}, landmarks [x,y,z], worldLandmarks [x,y,z]}];
// face: null or {landmarks [x,y,z], blendshapes [{categoryName, score}]}.
nlohmann::json pose_record(const vision::PoseLandmarkerResult& result);
nlohmann::json hands_record(const vision::HandLandmarkerResult& result);
nlohmann::json face_record(const vision::FaceLandmarkerResult& result);

// A float32 as the double nearest its shortest decimal form, so that JSON shows that form.
double shortest(float value);

}  // namespace orvane::landmarks
