#include "orvane/tracking/drawing.h"

#include <vector>

#include "orvane/vision/connections.h"
#include "orvane/vision/drawing_styles.h"
#include "orvane/vision/drawing_utils.h"

namespace orvane::tracking {
namespace {

// x, y and z only: no visibility or presence, so the utility draws every point inside the image.
// In a list kept per thread (the preview draws every frame), valid until the next call.
const std::vector<vision::NormalizedLandmark>& plain_landmarks(
    std::span<const vision::NormalizedLandmark> landmarks) {
  thread_local std::vector<vision::NormalizedLandmark> plain;
  plain.resize(landmarks.size());
  for (std::size_t i = 0; i < landmarks.size(); ++i)
    plain[i] = {landmarks[i].x, landmarks[i].y, landmarks[i].z, {}, {}, {}};
  return plain;
}

}  // namespace

// Each function keeps its styles static: they are maps, and a preview frame draws them all.

void draw_hand_landmarks(cv::Mat& image, const HandPoints2d& hand_landmarks2d) {
  static const vision::LandmarkDrawing point_style = vision::get_default_hand_landmarks_style();
  static const vision::ConnectionDrawing line_style = vision::get_default_hand_connections_style();
  std::vector<vision::NormalizedLandmark> landmarks(hand_landmarks2d.size());
  for (std::size_t i = 0; i < hand_landmarks2d.size(); ++i) {
    landmarks[i].x = hand_landmarks2d[i][0];
    landmarks[i].y = hand_landmarks2d[i][1];
  }
  vision::draw_landmarks(image, landmarks, vision::HAND_CONNECTIONS, point_style, line_style);
}

void draw_pose_landmarks(cv::Mat& image,
                         std::span<const vision::NormalizedLandmark> pose_landmarks) {
  static const vision::LandmarkDrawing point_style = vision::get_default_pose_landmarks_style();
  vision::draw_landmarks(image, plain_landmarks(pose_landmarks), vision::POSE_CONNECTIONS,
                         point_style);
}

void draw_face_landmarks(cv::Mat& image,
                         std::span<const vision::NormalizedLandmark> face_landmarks) {
  static const vision::ConnectionDrawing tesselation_style =
      vision::get_default_face_mesh_tesselation_style();
  static const vision::ConnectionDrawing contours_style =
      vision::get_default_face_mesh_contours_style();
  static const vision::ConnectionDrawing irises_style =
      vision::get_default_face_mesh_iris_connections_style();
  const auto& landmarks = plain_landmarks(face_landmarks);
  vision::draw_landmarks(image, landmarks, vision::FACEMESH_TESSELATION, std::monostate{},
                         tesselation_style);
  vision::draw_landmarks(image, landmarks, vision::FACEMESH_CONTOURS, std::monostate{},
                         contours_style);
  vision::draw_landmarks(image, landmarks, vision::FACEMESH_IRISES, std::monostate{}, irises_style);
}

}  // namespace orvane::tracking
