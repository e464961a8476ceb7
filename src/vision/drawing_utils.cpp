/*
 * Draws landmarks and the connections between them onto a BGR image. Normalized positions are
 * first turned into pixels, with an empty entry for each landmark that should not appear; lines
 * are then drawn between filled entries, and circles go on top. A style is either one spec for
 * everything or a map, and a map is consulted only for items that are really drawn.
 */
#include "orvane/vision/drawing_utils.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "circle_outline.h"
#include "orvane/vision/error.h"

namespace orvane::vision {
namespace {

constexpr float kVisibilityThreshold = 0.5f;
constexpr float kPresenceThreshold = 0.5f;
const cv::Scalar kWhite(224, 224, 224);

// Maps 0..1 to a pixel inside the image, or to nothing when the point lies outside it.
std::optional<cv::Point> to_pixel(float x, float y, int width, int height) {
  // The negated form also rejects NaN.
  if (!(x >= 0.f && x <= 1.f && y >= 0.f && y <= 1.f)) return std::nullopt;
  // At width 640, x = 0.5 gives column 320, while x = 1 gives 640 and is pulled back to the last
  // column, 639.
  return cv::Point(std::min(static_cast<int>(std::floor(x * width)), width - 1),
                   std::min(static_cast<int>(std::floor(y * height)), height - 1));
}

// The returned reference points into `drawing`, so it is valid only as long as that object is.
const DrawingSpec& connection_style(const ConnectionDrawing& drawing, const Connection& c) {
  if (const auto* single = std::get_if<DrawingSpec>(&drawing)) return *single;
  const auto& styles = std::get<ConnectionSpecs>(drawing);
  const auto it = styles.find(c);
  if (it == styles.end())
    throw Error(ErrorCode::kInvalidArgument, "draw_landmarks: no connection style for (" +
                                                 std::to_string(c.first) + ", " +
                                                 std::to_string(c.second) + ")");
  return it->second;
}

}  // namespace

void draw_landmarks(cv::Mat& image, std::span<const NormalizedLandmark> landmarks,
                    std::span<const Connection> connections,
                    const LandmarkDrawing& landmark_drawing_spec,
                    const ConnectionDrawing& connection_drawing_spec, bool draw_points) {
  if (landmarks.empty()) return;
  if (image.type() != CV_8UC3)
    throw Error(ErrorCode::kInvalidArgument,
                "draw_landmarks: the image must be 8-bit BGR with 3 channels");
  // Kept per thread: a preview draws several sets every frame.
  thread_local std::vector<std::optional<cv::Point>> pixels;
  // Clears what the previous call on this thread left behind while keeping the storage.
  pixels.assign(landmarks.size(), std::nullopt);
  for (size_t i = 0; i < landmarks.size(); ++i) {
    const NormalizedLandmark& lm = landmarks[i];
    // A score that is absent does not hide the landmark; only a present one below the threshold
    // does.
    if ((lm.visibility && *lm.visibility < kVisibilityThreshold) ||
        (lm.presence && *lm.presence < kPresenceThreshold))
      continue;
    pixels[i] = to_pixel(lm.x, lm.y, image.cols, image.rows);
  }
  const int count = static_cast<int>(landmarks.size());
  for (const Connection& c : connections) {
    // Checked before indexing `pixels`. Lines drawn for earlier connections stay on the image when
    // this throws.
    if (c.first < 0 || c.first >= count || c.second < 0 || c.second >= count)
      throw Error(ErrorCode::kInvalidArgument,
                  "draw_landmarks: connection (" + std::to_string(c.first) + ", " +
                      std::to_string(c.second) + ") is out of range for " + std::to_string(count) +
                      " landmarks");
    if (pixels[c.first] && pixels[c.second]) {
      const DrawingSpec& style = connection_style(connection_drawing_spec, c);
      cv::line(image, *pixels[c.first], *pixels[c.second], style.color, style.thickness);
    }
  }
  if (!draw_points || std::holds_alternative<std::monostate>(landmark_drawing_spec)) return;
  for (size_t i = 0; i < pixels.size(); ++i) {
    if (!pixels[i]) continue;
    const DrawingSpec* style = std::get_if<DrawingSpec>(&landmark_drawing_spec);
    if (!style) {
      const auto& styles = std::get<LandmarkSpecs>(landmark_drawing_spec);
      const auto it = styles.find(static_cast<int>(i));
      if (it == styles.end())
        throw Error(ErrorCode::kInvalidArgument,
                    "draw_landmarks: no landmark style for landmark " + std::to_string(i));
      style = &it->second;
    }
    // The white rim is at least one pixel wider than the circle: radius 2 gives max(3, 2) = 3,
    // radius 10 gives max(11, 12) = 12.
    const int border =
        std::max(style->circle_radius + 1, static_cast<int>(style->circle_radius * 1.2));
    // The rim goes first so that the coloured circle lies over it.
    draw_circle(image, *pixels[i], border, kWhite, style->thickness);
    draw_circle(image, *pixels[i], style->circle_radius, style->color, style->thickness);
  }
}

}  // namespace orvane::vision
