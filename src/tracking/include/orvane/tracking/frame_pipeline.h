#pragma once

#include <opencv2/core/mat.hpp>

#include <optional>
#include <span>

#include "orvane/tracking/crop.h"
#include "orvane/vision/containers.h"

namespace orvane::tracking {

// A crop for one landmarker: its box in normalized frame coordinates and the frame's pixels in
// it (a view).
struct Crop {
  CropBox bbox;
  cv::Mat pixels;
};

// Which crops of one frame go to which landmarker. Live tracking submits them to its
// LIVE_STREAM landmarkers, offline detection runs them through its VIDEO ones.
struct FrameCrops {
  // The merged box when both hand regions were found and overlap: one crop for the two-hand
  // landmarker, and the single-hand landmarkers get nothing.
  std::optional<Crop> both_hands;
  // Otherwise each side's region for its single-hand landmarker, absent when it was not found
  // (that side has no hand in this frame).
  std::optional<Crop> left_hand;
  std::optional<Crop> right_hand;
  std::optional<Crop> face;

  bool has_hand_crop() const { return both_hands || left_hand || right_hand; }
};

// Cuts the hand and face regions of `frame` around `pose` (33 landmarks) and decides where each
// crop goes.
FrameCrops cut_frame_crops(std::span<const vision::NormalizedLandmark> pose, const cv::Mat& frame);

}  // namespace orvane::tracking
