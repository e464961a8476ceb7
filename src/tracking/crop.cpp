/*
 * Cuts regions of a frame out around pose landmarks. crop_roi bounds the chosen landmarks, grows
 * the box by a margin, clips it to 0..1 and passes it to crop_image, which converts it to whole
 * pixels. boxes_overlap and merge_boxes work on the same normalized boxes, so a merged box can go
 * back through crop_image.
 */
#include "orvane/tracking/crop.h"

#include "orvane/vision/landmark_topology.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace orvane::tracking {
namespace {

const vision::NormalizedLandmark& landmark_at(
    std::span<const vision::NormalizedLandmark> pose_landmarks, int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= pose_landmarks.size())
    throw std::out_of_range("pose landmark " + std::to_string(index) + " missing: the pose has " +
                            std::to_string(pose_landmarks.size()) + " landmarks");
  return pose_landmarks[static_cast<std::size_t>(index)];
}

// Depth counts too, so shoulders that line up in x and y still give a distance.
double shoulder_distance(std::span<const vision::NormalizedLandmark> pose_landmarks) {
  using namespace vision::pose_landmark;
  const auto& a = landmark_at(pose_landmarks, static_cast<int>(kLeftShoulder));
  const auto& b = landmark_at(pose_landmarks, static_cast<int>(kRightShoulder));
  const double dx = static_cast<double>(a.x) - b.x;
  const double dy = static_cast<double>(a.y) - b.y;
  const double dz = static_cast<double>(a.z) - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

double clip01(double value) { return std::clamp(value, 0.0, 1.0); }

}  // namespace

Region crop_roi(std::span<const vision::NormalizedLandmark> pose_landmarks,
                std::span<const int> target_indices, const cv::Mat& image, double buffer_factor) {
  if (target_indices.empty()) throw std::invalid_argument("crop_roi needs at least one landmark");
  double min_x = INFINITY, min_y = INFINITY, max_x = -INFINITY, max_y = -INFINITY;
  for (int index : target_indices) {
    const auto& point = landmark_at(pose_landmarks, index);
    min_x = std::min(min_x, static_cast<double>(point.x));
    min_y = std::min(min_y, static_cast<double>(point.y));
    max_x = std::max(max_x, static_cast<double>(point.x));
    max_y = std::max(max_y, static_cast<double>(point.y));
  }
  // The longer side sets the margin for both axes: with factor 2, a 0.1 by 0.2 box grows by 0.4 on
  // each side to 0.9 by 1.0 before clipping. The other branch needs both shoulders in the pose.
  const double margin = buffer_factor > 0 ? buffer_factor * std::max(max_x - min_x, max_y - min_y)
                                          : shoulder_distance(pose_landmarks);
  const CropBox bbox{clip01(min_x - margin), clip01(min_y - margin), clip01(max_x + margin),
                     clip01(max_y + margin)};
  // A box wholly outside the frame collapses when clipped: x from 1.1 to 1.3 becomes 1 to 1. The
  // Region returned has no bbox.
  if (bbox.y0 >= bbox.y1 || bbox.x0 >= bbox.x1) return {};
  Region region;
  region.crop = crop_image(image, bbox);
  region.bbox = bbox;
  // A box thinner than a pixel can yield no pixels; bbox is then set while found stays false.
  region.found = region.crop.rows > 0 && region.crop.cols > 0;
  return region;
}

cv::Mat crop_image(const cv::Mat& image, const CropBox& bbox) {
  const int rows = image.rows;
  const int cols = image.cols;
  // With 720 rows, y from 0.25 to 0.5 gives rows 180 up to 359.
  const int row_begin = static_cast<int>(bbox.y0 * rows);
  const int row_end = static_cast<int>(bbox.y1 * rows);
  const int col_begin = static_cast<int>(bbox.x0 * cols);
  const int col_end = static_cast<int>(bbox.x1 * cols);
  if (row_begin >= row_end || col_begin >= col_end) return {};
  return image(cv::Range(row_begin, row_end), cv::Range(col_begin, col_end));
}

bool boxes_overlap(const CropBox& first, const CropBox& second) {
  // Apart means that one box ends before the other begins on at least one axis.
  return !(first.x1 < second.x0 || second.x1 < first.x0 || first.y1 < second.y0 ||
           second.y1 < first.y0);
}

CropBox merge_boxes(const CropBox& first, const CropBox& second) {
  return {std::min(first.x0, second.x0), std::min(first.y0, second.y0),
          std::max(first.x1, second.x1), std::max(first.y1, second.y1)};
}

}  // namespace orvane::tracking
