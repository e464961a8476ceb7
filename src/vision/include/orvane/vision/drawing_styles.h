#pragma once

#include "orvane/vision/drawing_utils.h"

namespace orvane::vision {

// MediaPipe's default drawing styles (drawing_styles.py).
LandmarkSpecs get_default_hand_landmarks_style();
ConnectionSpecs get_default_hand_connections_style();
LandmarkSpecs get_default_pose_landmarks_style();
DrawingSpec get_default_face_mesh_tesselation_style();
// i = 0 or 1, MediaPipe's two contour colourings; 1 adds the nose edges.
ConnectionSpecs get_default_face_mesh_contours_style(int i = 0);
ConnectionSpecs get_default_face_mesh_iris_connections_style();

}  // namespace orvane::vision
