#include "orvane/tracking/landmark_extraction.h"

#include <opencv2/imgproc.hpp>

#include <array>
#include <limits>
#include <stdexcept>
#include <string>

namespace orvane::tracking {
namespace {

void require_count(std::size_t actual, std::size_t expected, const char* what) {
  if (actual != expected)
    throw std::runtime_error(std::string(what) + ": expected " + std::to_string(expected) +
                             " landmarks, got " + std::to_string(actual));
}

// x0 + x*w, y0 + y*h, z*w.
void map_to_frame(vision::NormalizedLandmark& point, const CropBox& bbox) {
  const double w = bbox.width();
  const double h = bbox.height();
  point.x = static_cast<float>(bbox.x0 + point.x * w);
  point.y = static_cast<float>(bbox.y0 + point.y * h);
  point.z = static_cast<float>(point.z * w);
}

// Builds the 2D points and the payload of hand `hand`, its image landmarks mapped onto the frame.
void fill_hand(const vision::HandLandmarkerResult& result, std::size_t hand,
               const std::optional<CropBox>& bbox, HandPayload& payload, HandPoints2d& points_2d) {
  const auto& image_landmarks = result.hand_landmarks.at(hand).landmarks;
  const auto& world_landmarks = result.hand_world_landmarks.at(hand).landmarks;
  require_count(image_landmarks.size(), kHandLandmarkCount, "hand landmarks");
  require_count(world_landmarks.size(), kHandLandmarkCount, "hand world landmarks");
  payload.clear();
  payload.reserve(6 * kHandLandmarkCount);
  for (int i = 0; i < kHandLandmarkCount; ++i) {
    vision::NormalizedLandmark point = image_landmarks[static_cast<std::size_t>(i)];
    if (bbox) map_to_frame(point, *bbox);
    points_2d[static_cast<std::size_t>(i)] = {point.x, point.y};
    payload.insert(payload.end(), {point.x, point.y, point.z});
  }
  for (const auto& point : world_landmarks)
    payload.insert(payload.end(), {point.x, point.y, point.z});
}

const std::string& first_label(const vision::Classifications& handedness) {
  static const std::string kNone;
  if (handedness.categories.empty()) throw std::runtime_error("hand without a handedness category");
  const auto& name = handedness.categories.front().category_name;
  return name ? *name : kNone;
}

}  // namespace

void crop_space_to_original_space(std::span<vision::NormalizedLandmark> landmarks,
                                  const CropBox& bbox) {
  for (auto& point : landmarks) map_to_frame(point, bbox);
}

bool is_left_hand(const vision::Classifications& handedness) {
  return first_label(handedness) == "Right";
}

void fill_hand_landmarks_data(const vision::HandLandmarkerResult& result,
                              const std::optional<CropBox>& bbox, HandsData& data) {
  const std::size_t hands = result.hand_landmarks.size();
  if (result.handedness.size() != hands || result.hand_world_landmarks.size() != hands)
    throw std::runtime_error("hand result with " + std::to_string(hands) + " hands, " +
                             std::to_string(result.handedness.size()) + " handedness lists and " +
                             std::to_string(result.hand_world_landmarks.size()) +
                             " world landmark lists");
  constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
  std::size_t dropped = kNone;
  if (hands == 2 && first_label(result.handedness[0]) == first_label(result.handedness[1])) {
    const float score0 = result.handedness[0].categories.front().score;
    const float score1 = result.handedness[1].categories.front().score;
    dropped = score0 < score1 ? 0 : 1;
  }
  data.left.clear();
  data.right.clear();
  data.left_2d = {};
  data.right_2d = {};
  for (std::size_t hand = 0; hand < hands; ++hand) {
    if (hand == dropped) continue;
    if (is_left_hand(result.handedness[hand]))
      fill_hand(result, hand, bbox, data.left, data.left_2d);
    else
      fill_hand(result, hand, bbox, data.right, data.right_2d);
  }
}

void fill_single_hand_landmarks_data(const vision::HandLandmarkerResult& result,
                                     const std::optional<CropBox>& bbox, SingleHandData& data) {
  data.payload.clear();
  data.points_2d = {};
  if (result.hand_landmarks.empty()) return;
  if (result.hand_world_landmarks.empty())
    throw std::runtime_error("hand result without world landmarks");
  fill_hand(result, 0, bbox, data.payload, data.points_2d);
}

bool is_send_face_landmarks(std::span<const vision::NormalizedLandmark> pose_landmarks,
                            const HandPoints2d& left_hand_landmarks2d,
                            const HandPoints2d& right_hand_landmarks2d) {
  constexpr int kFacePoints = 10;  // nose to the left mouth corner; landmark 10 is not tested
  constexpr double kMinDistance = -0.01;
  if (pose_landmarks.size() < kFacePoints)
    throw std::runtime_error("face-send rule needs 10 pose landmarks, got " +
                             std::to_string(pose_landmarks.size()));
  // Kept per thread: each face handler runs on one.
  thread_local std::vector<cv::Point2f> hull;
  hull.reserve(kHandLandmarkCount);
  for (const HandPoints2d* hand : {&left_hand_landmarks2d, &right_hand_landmarks2d}) {
    std::array<cv::Point2f, kHandLandmarkCount> points;
    for (std::size_t i = 0; i < points.size(); ++i) points[i] = {(*hand)[i][0], (*hand)[i][1]};
    cv::convexHull(points, hull);
    for (int i = 0; i < kFacePoints; ++i) {
      const auto& point = pose_landmarks[static_cast<std::size_t>(i)];
      if (cv::pointPolygonTest(hull, cv::Point2f(point.x, point.y), true) >= kMinDistance)
        return false;
    }
  }
  return true;
}

void fill_pose_payload(const vision::NormalizedLandmarks& image_landmarks,
                       const vision::Landmarks& world_landmarks, std::vector<float>& values) {
  require_count(image_landmarks.landmarks.size(), kPoseLandmarkCount, "pose landmarks");
  require_count(world_landmarks.landmarks.size(), kPoseLandmarkCount, "pose world landmarks");
  values.clear();
  values.reserve(6 * kPoseLandmarkCount);
  for (const auto& point : image_landmarks.landmarks)
    values.insert(values.end(), {point.x, point.y, point.z});
  for (const auto& point : world_landmarks.landmarks)
    values.insert(values.end(), {point.x, point.y, point.z});
}

bool fill_face_data(const vision::FaceLandmarkerResult& result, const std::optional<CropBox>& bbox,
                    const PoseLandmarks* pose_landmarks, const HandPoints2d& left_hand_landmarks2d,
                    const HandPoints2d& right_hand_landmarks2d, FaceData& face) {
  if (result.face_landmarks.empty()) return false;
  face.landmarks.clear();
  if (bbox) {
    const auto& landmarks = result.face_landmarks.front().landmarks;
    face.landmarks.assign(landmarks.begin(), landmarks.end());
    crop_space_to_original_space(face.landmarks, *bbox);
  }
  face.send = pose_landmarks && is_send_face_landmarks(*pose_landmarks, left_hand_landmarks2d,
                                                       right_hand_landmarks2d);
  if (result.face_blendshapes && !result.face_blendshapes->empty()) {
    if (!face.blendshapes) face.blendshapes.emplace();
    face.blendshapes->clear();
    for (const auto& category : result.face_blendshapes->front().categories)
      face.blendshapes->push_back(category.score);
  } else {
    face.blendshapes.reset();
  }
  return true;
}

}  // namespace orvane::tracking
