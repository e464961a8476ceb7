#pragma once

#include <opencv2/core/mat.hpp>

#include <array>
#include <optional>
#include <span>

#include "orvane/vision/containers.h"

namespace orvane::tracking {

// Corners of a region in normalized frame coordinates, each clipped to 0..1.
struct CropBox {
  double x0 = 0;
  double y0 = 0;
  double x1 = 0;
  double y1 = 0;

  double width() const { return x1 - x0; }
  double height() const { return y1 - y0; }
  friend bool operator==(const CropBox&, const CropBox&) = default;
};

// One body part's crop: the pixels are a view into the frame.
struct Region {
  bool found = false;
  cv::Mat crop;
  std::optional<CropBox> bbox;
};

// Pose landmarks a region is cut around. The tracker's left hand is the pose model's right side.
inline constexpr std::array<int, 4> kLeftHandPoseIndices{16, 18, 20, 22};
inline constexpr std::array<int, 4> kRightHandPoseIndices{15, 17, 19, 21};
inline constexpr std::array<int, 11> kFacePoseIndices{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
// A negative factor makes the margin the shoulder distance; a positive one scales the box.
inline constexpr double kHandBufferFactor = -1.0;
inline constexpr double kFaceBufferFactor = 2.0;

// The box around the target landmarks grown by a margin, clipped, and the frame's pixels in it.
Region crop_roi(std::span<const vision::NormalizedLandmark> pose_landmarks,
                std::span<const int> target_indices, const cv::Mat& image, double buffer_factor);

// The frame's pixels inside the box, bounds cut down to whole pixels, end excluded; a view.
cv::Mat crop_image(const cv::Mat& image, const CropBox& bbox);

// Boxes that only touch count as overlapping.
bool boxes_overlap(const CropBox& first, const CropBox& second);

// The smallest box holding both.
CropBox merge_boxes(const CropBox& first, const CropBox& second);

}  // namespace orvane::tracking
