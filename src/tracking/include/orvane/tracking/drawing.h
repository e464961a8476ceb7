#pragma once

#include <opencv2/core/mat.hpp>

#include <span>

#include "orvane/tracking/landmark_extraction.h"
#include "orvane/vision/containers.h"

namespace orvane::tracking {

// Draw in place on an 8-bit BGR image with MediaPipe's connection sets and default styles;
// landmarks are in normalized coordinates of that image.
void draw_hand_landmarks(cv::Mat& image, const HandPoints2d& hand_landmarks2d);
void draw_pose_landmarks(cv::Mat& image,
                         std::span<const vision::NormalizedLandmark> pose_landmarks);
// Lines only: mesh, then contours, then irises.
void draw_face_landmarks(cv::Mat& image,
                         std::span<const vision::NormalizedLandmark> face_landmarks);

}  // namespace orvane::tracking
