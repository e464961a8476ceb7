#include "orvane/tracking/landmark_extraction.h"

#include <opencv2/imgproc.hpp>

#include <stdexcept>
#include <string>

namespace orvane::tracking {
namespace {

void require_count(std::size_t actual, std::size_t expected, const char* what) {
  if (actual != expected)
    throw std::runtime_error(std::string(what) + ": expected " + std::to_string(expected) +
                             " landmarks, got " + std::to_string(actual));
}

// Builds the 2D points and the payload of one hand whose image landmarks are already mapped.
void fill_hand(const std::vector<vision::NormalizedLandmark>& image_landmarks,
               const vision::Landmarks& world_landmarks, HandPayload& payload,
               HandPoints2d& points_2d) {
  require_count(image_landmarks.size(), kHandLandmarkCount, "hand landmarks");
  require_count(world_landmarks.landmarks.size(), kHandLandmarkCount, "hand world landmarks");
  payload.clear();
  payload.reserve(6 * kHandLandmarkCount);
  for (int i = 0; i < kHandLandmarkCount; ++i) {
    const auto& point = image_landmarks[static_cast<std::size_t>(i)];
    points_2d[static_cast<std::size_t>(i)] = {point.x, point.y};
    payload.insert(payload.end(), {point.x, point.y, point.z});
  }
  for (const auto& point : world_landmarks.landmarks)
    payload.insert(payload.end(), {point.x, point.y, point.z});
}

std::vector<vision::NormalizedLandmark> mapped_hand(const vision::HandLandmarkerResult& result,
                                                    std::size_t hand,
                                                    const std::optional<CropBox>& bbox) {
  std::vector<vision::NormalizedLandmark> landmarks = result.hand_landmarks.at(hand).landmarks;
  if (bbox) crop_space_to_original_space(landmarks, *bbox);
  return landmarks;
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
  const double w = bbox.width();
  const double h = bbox.height();
  for (auto& point : landmarks) {
    point.x = static_cast<float>(bbox.x0 + point.x * w);
    point.y = static_cast<float>(bbox.y0 + point.y * h);
    point.z = static_cast<float>(point.z * w);
  }
}

bool is_left_hand(const vision::Classifications& handedness) {
  return first_label(handedness) == "Right";
}

HandsData extract_hand_landmarks_data(const vision::HandLandmarkerResult& result,
                                      const std::optional<CropBox>& bbox) {
  const std::size_t hands = result.hand_landmarks.size();
  if (result.handedness.size() != hands || result.hand_world_landmarks.size() != hands)
    throw std::runtime_error("hand result with " + std::to_string(hands) + " hands, " +
                             std::to_string(result.handedness.size()) + " handedness lists and " +
                             std::to_string(result.hand_world_landmarks.size()) +
                             " world landmark lists");
  std::vector<std::size_t> kept;
  for (std::size_t i = 0; i < hands; ++i) kept.push_back(i);
  if (hands == 2 && first_label(result.handedness[0]) == first_label(result.handedness[1])) {
    const float score0 = result.handedness[0].categories.front().score;
    const float score1 = result.handedness[1].categories.front().score;
    kept.erase(kept.begin() + (score0 < score1 ? 0 : 1));
  }
  HandsData data;
  for (std::size_t hand : kept) {
    const auto landmarks = mapped_hand(result, hand, bbox);
    if (is_left_hand(result.handedness[hand]))
      fill_hand(landmarks, result.hand_world_landmarks[hand], data.left, data.left_2d);
    else
      fill_hand(landmarks, result.hand_world_landmarks[hand], data.right, data.right_2d);
  }
  return data;
}

SingleHandData extract_single_hand_landmarks_data(const vision::HandLandmarkerResult& result,
                                                  const std::optional<CropBox>& bbox) {
  SingleHandData data;
  if (result.hand_landmarks.empty()) return data;
  if (result.hand_world_landmarks.empty())
    throw std::runtime_error("hand result without world landmarks");
  fill_hand(mapped_hand(result, 0, bbox), result.hand_world_landmarks[0], data.payload,
            data.points_2d);
  return data;
}

bool is_send_face_landmarks(std::span<const vision::NormalizedLandmark> pose_landmarks,
                            const HandPoints2d& left_hand_landmarks2d,
                            const HandPoints2d& right_hand_landmarks2d) {
  constexpr int kFacePoints = 10;  // nose to the left mouth corner; landmark 10 is not tested
  constexpr double kMinDistance = -0.01;
  if (pose_landmarks.size() < kFacePoints)
    throw std::runtime_error("face-send rule needs 10 pose landmarks, got " +
                             std::to_string(pose_landmarks.size()));
  for (const HandPoints2d* hand : {&left_hand_landmarks2d, &right_hand_landmarks2d}) {
    std::vector<cv::Point2f> points;
    points.reserve(hand->size());
    for (const auto& [x, y] : *hand) points.emplace_back(x, y);
    std::vector<cv::Point2f> hull;
    cv::convexHull(points, hull);
    for (int i = 0; i < kFacePoints; ++i) {
      const auto& point = pose_landmarks[static_cast<std::size_t>(i)];
      if (cv::pointPolygonTest(hull, cv::Point2f(point.x, point.y), true) >= kMinDistance)
        return false;
    }
  }
  return true;
}

std::vector<float> pose_payload(const vision::NormalizedLandmarks& image_landmarks,
                                const vision::Landmarks& world_landmarks) {
  require_count(image_landmarks.landmarks.size(), kPoseLandmarkCount, "pose landmarks");
  require_count(world_landmarks.landmarks.size(), kPoseLandmarkCount, "pose world landmarks");
  std::vector<float> values;
  values.reserve(6 * kPoseLandmarkCount);
  for (const auto& point : image_landmarks.landmarks)
    values.insert(values.end(), {point.x, point.y, point.z});
  for (const auto& point : world_landmarks.landmarks)
    values.insert(values.end(), {point.x, point.y, point.z});
  return values;
}

std::optional<FaceData> extract_face_data(const vision::FaceLandmarkerResult& result,
                                          const std::optional<CropBox>& bbox,
                                          const PoseLandmarks* pose_landmarks,
                                          const HandPoints2d& left_hand_landmarks2d,
                                          const HandPoints2d& right_hand_landmarks2d) {
  if (result.face_landmarks.empty()) return std::nullopt;
  FaceData face;
  if (bbox) {
    face.landmarks = result.face_landmarks.front().landmarks;
    crop_space_to_original_space(face.landmarks, *bbox);
  }
  face.send = pose_landmarks && is_send_face_landmarks(*pose_landmarks, left_hand_landmarks2d,
                                                       right_hand_landmarks2d);
  if (result.face_blendshapes && !result.face_blendshapes->empty())
    face.blendshapes = blendshape_scores(result.face_blendshapes->front());
  return face;
}

std::vector<double> face_values(std::span<const vision::NormalizedLandmark> mapped_landmarks,
                                double y_scale) {
  std::vector<double> values;
  values.reserve(3 * mapped_landmarks.size());
  for (const auto& point : mapped_landmarks) {
    values.push_back(point.x);
    values.push_back(-static_cast<double>(point.y) * y_scale);
    values.push_back(point.z);
  }
  return values;
}

std::vector<float> blendshape_scores(const vision::Classifications& blendshapes) {
  std::vector<float> scores;
  scores.reserve(blendshapes.categories.size());
  for (const auto& category : blendshapes.categories) scores.push_back(category.score);
  return scores;
}

}  // namespace orvane::tracking
