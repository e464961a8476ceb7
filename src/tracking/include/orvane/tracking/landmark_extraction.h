#pragma once

#include <array>
#include <optional>
#include <span>
#include <vector>

#include "orvane/tracking/crop.h"
#include "orvane/vision/containers.h"
#include "orvane/vision/face_landmarker.h"
#include "orvane/vision/hand_landmarker.h"
#include "orvane/vision/pose_landmarker.h"

namespace orvane::tracking {

inline constexpr int kHandLandmarkCount = 21;
inline constexpr int kPoseLandmarkCount = 33;

using PoseLandmarks = std::vector<vision::NormalizedLandmark>;

// (x, y) of a hand's 21 landmarks in normalized frame coordinates; all zeros means no hand.
using HandPoints2d = std::array<std::array<float, 2>, kHandLandmarkCount>;

// 126 values: 21 image landmarks x, y, z (mapped to the frame) then 21 world landmarks x, y, z;
// empty when there is no hand.
using HandPayload = std::vector<float>;

struct HandsData {
  HandPayload left;
  HandPayload right;
  HandPoints2d left_2d{};
  HandPoints2d right_2d{};
};

struct SingleHandData {
  HandPayload payload;
  HandPoints2d points_2d{};
};

// Maps landmarks found in a crop onto the frame in place: x0 + x*w, y0 + y*h, z*w.
void crop_space_to_original_space(std::span<vision::NormalizedLandmark> landmarks,
                                  const CropBox& bbox);

// MediaPipe's "Right" hand is the tracker's left hand; every other label is the right hand.
bool is_left_hand(const vision::Classifications& handedness);

// A two-hand result split by side. Of two hands with the same label the lower score is dropped
// (equal scores keep hand 0). Overwrites `data`, whose payloads keep their storage.
void fill_hand_landmarks_data(const vision::HandLandmarkerResult& result,
                              const std::optional<CropBox>& bbox, HandsData& data);
inline HandsData extract_hand_landmarks_data(const vision::HandLandmarkerResult& result,
                                             const std::optional<CropBox>& bbox) {
  HandsData data;
  fill_hand_landmarks_data(result, bbox, data);
  return data;
}

// Hand 0 of a single-hand crop; its side is the crop's, whatever its label. Overwrites `data`.
void fill_single_hand_landmarks_data(const vision::HandLandmarkerResult& result,
                                     const std::optional<CropBox>& bbox, SingleHandData& data);
inline SingleHandData extract_single_hand_landmarks_data(const vision::HandLandmarkerResult& result,
                                                         const std::optional<CropBox>& bbox) {
  SingleHandData data;
  fill_single_hand_landmarks_data(result, bbox, data);
  return data;
}

// False while a face point (pose landmarks 0 to 9) lies inside either hand's convex hull or
// within 0.01 of it, in normalized units.
bool is_send_face_landmarks(std::span<const vision::NormalizedLandmark> pose_landmarks,
                            const HandPoints2d& left_hand_landmarks2d,
                            const HandPoints2d& right_hand_landmarks2d);

// 198 values: the person's 33 image landmarks x, y, z, then its 33 world landmarks x, y, z.
// Overwrites `values`.
void fill_pose_payload(const vision::NormalizedLandmarks& image_landmarks,
                       const vision::Landmarks& world_landmarks, std::vector<float>& values);
inline std::vector<float> pose_payload(const vision::NormalizedLandmarks& image_landmarks,
                                       const vision::Landmarks& world_landmarks) {
  std::vector<float> values;
  fill_pose_payload(image_landmarks, world_landmarks, values);
  return values;
}

// Face 0 of a face result, as both the motion stream and a frame record use it.
struct FaceData {
  // Its landmarks mapped onto the frame (crop_space_to_original_space); empty without a box.
  std::vector<vision::NormalizedLandmark> landmarks;
  // The face-send rule for the pose and both hands given; false without a pose.
  bool send = false;
  // The scores of its blendshape categories, when the result has them.
  std::optional<std::vector<float>> blendshapes;
};

// Overwrites `face`, whose lists keep their storage; false (and `face` untouched) when the
// result holds no face.
bool fill_face_data(const vision::FaceLandmarkerResult& result, const std::optional<CropBox>& bbox,
                    const PoseLandmarks* pose_landmarks, const HandPoints2d& left_hand_landmarks2d,
                    const HandPoints2d& right_hand_landmarks2d, FaceData& face);
// Nothing when the result holds no face.
inline std::optional<FaceData> extract_face_data(const vision::FaceLandmarkerResult& result,
                                                 const std::optional<CropBox>& bbox,
                                                 const PoseLandmarks* pose_landmarks,
                                                 const HandPoints2d& left_hand_landmarks2d,
                                                 const HandPoints2d& right_hand_landmarks2d) {
  FaceData face;
  if (!fill_face_data(result, bbox, pose_landmarks, left_hand_landmarks2d, right_hand_landmarks2d,
                      face))
    return std::nullopt;
  return face;
}

// Three values per mapped face landmark: x, -y * y_scale, z (computed in double), so that both
// axes are in frame widths. Overwrites `values`.
template <typename Value>
void fill_face_values(std::span<const vision::NormalizedLandmark> mapped_landmarks, double y_scale,
                      std::vector<Value>& values) {
  values.clear();
  values.reserve(3 * mapped_landmarks.size());
  for (const auto& point : mapped_landmarks) {
    values.push_back(static_cast<Value>(point.x));
    values.push_back(static_cast<Value>(-static_cast<double>(point.y) * y_scale));
    values.push_back(static_cast<Value>(point.z));
  }
}
inline std::vector<double> face_values(std::span<const vision::NormalizedLandmark> mapped_landmarks,
                                       double y_scale) {
  std::vector<double> values;
  fill_face_values(mapped_landmarks, y_scale, values);
  return values;
}

}  // namespace orvane::tracking
