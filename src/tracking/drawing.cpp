#include "orvane/tracking/drawing.h"

#include <vector>

#include "orvane/vision/connections.h"
#include "orvane/vision/drawing_styles.h"
#include "orvane/vision/drawing_utils.h"

namespace orvane::tracking {
namespace {

// x, y and z only: no visibility or presence, so the utility draws every point inside the image.
std::vector<vision::NormalizedLandmark> plain_landmarks(
    std::span<const vision::NormalizedLandmark> landmarks) {
  std::vector<vision::NormalizedLandmark> plain(landmarks.size());
  for (std::size_t i = 0; i < landmarks.size(); ++i)
    plain[i] = {landmarks[i].x, landmarks[i].y, landmarks[i].z, {}, {}, {}};
  return plain;
}

// The styles, built once: each is a map, and a preview frame draws them all.
const vision::LandmarkDrawing& hand_landmarks_style() {
  static const vision::LandmarkDrawing style = vision::get_default_hand_landmarks_style();
  return style;
}
const vision::ConnectionDrawing& hand_connections_style() {
  static const vision::ConnectionDrawing style = vision::get_default_hand_connections_style();
  return style;
}
const vision::LandmarkDrawing& pose_landmarks_style() {
  static const vision::LandmarkDrawing style = vision::get_default_pose_landmarks_style();
  return style;
}
const vision::ConnectionDrawing& face_tesselation_style() {
  static const vision::ConnectionDrawing style = vision::get_default_face_mesh_tesselation_style();
  return style;
}
const vision::ConnectionDrawing& face_contours_style() {
  static const vision::ConnectionDrawing style = vision::get_default_face_mesh_contours_style();
  return style;
}
const vision::ConnectionDrawing& face_irises_style() {
  static const vision::ConnectionDrawing style =
      vision::get_default_face_mesh_iris_connections_style();
  return style;
}

}  // namespace

void draw_hand_landmarks(cv::Mat& image, const HandPoints2d& hand_landmarks2d) {
  std::vector<vision::NormalizedLandmark> landmarks(hand_landmarks2d.size());
  for (std::size_t i = 0; i < hand_landmarks2d.size(); ++i) {
    landmarks[i].x = hand_landmarks2d[i][0];
    landmarks[i].y = hand_landmarks2d[i][1];
  }
  vision::draw_landmarks(image, landmarks, vision::HAND_CONNECTIONS, hand_landmarks_style(),
                         hand_connections_style());
}

void draw_pose_landmarks(cv::Mat& image,
                         std::span<const vision::NormalizedLandmark> pose_landmarks) {
  vision::draw_landmarks(image, plain_landmarks(pose_landmarks), vision::POSE_CONNECTIONS,
                         pose_landmarks_style());
}

void draw_face_landmarks(cv::Mat& image,
                         std::span<const vision::NormalizedLandmark> face_landmarks) {
  const auto landmarks = plain_landmarks(face_landmarks);
  vision::draw_landmarks(image, landmarks, vision::FACEMESH_TESSELATION, std::monostate{},
                         face_tesselation_style());
  vision::draw_landmarks(image, landmarks, vision::FACEMESH_CONTOURS, std::monostate{},
                         face_contours_style());
  vision::draw_landmarks(image, landmarks, vision::FACEMESH_IRISES, std::monostate{},
                         face_irises_style());
}

}  // namespace orvane::tracking
