#pragma once

#include <opencv2/core/mat.hpp>

#include <map>
#include <span>
#include <utility>
#include <variant>

#include "orvane/vision/containers.h"

namespace orvane::vision {

// Colours are OpenCV BGR.
struct DrawingSpec {
  cv::Scalar color{224, 224, 224};
  // -1 fills circles.
  int thickness = 2;
  int circle_radius = 2;
};

// An edge between two landmark indices.
using Connection = std::pair<int, int>;

using LandmarkSpecs = std::map<int, DrawingSpec>;
using ConnectionSpecs = std::map<Connection, DrawingSpec>;
// std::monostate: draw no points.
using LandmarkDrawing = std::variant<std::monostate, DrawingSpec, LandmarkSpecs>;
using ConnectionDrawing = std::variant<DrawingSpec, ConnectionSpecs>;

inline const DrawingSpec kDefaultLandmarkSpec{cv::Scalar(0, 0, 255), 2, 2};

// MediaPipe's drawing utility: connections in the given order, then points in index order.
// A landmark is skipped when its visibility or presence is set and below 0.5, or when x or y
// lies outside [0, 1]. Draws in place on an 8-bit 3-channel BGR image; throws Error for
// another image type, a connection index out of range, or a style without an entry needed.
void draw_landmarks(cv::Mat& image, std::span<const NormalizedLandmark> landmarks,
                    std::span<const Connection> connections = {},
                    const LandmarkDrawing& landmark_drawing_spec = kDefaultLandmarkSpec,
                    const ConnectionDrawing& connection_drawing_spec = DrawingSpec{},
                    bool draw_points = true);

}  // namespace orvane::vision
