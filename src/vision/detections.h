#pragma once

#include <span>
#include <vector>

#include "anchors.h"
#include "geometry.h"

namespace orvane::vision {

// Decoding options shared by the three detectors (box x, y, w, h first, keypoints as x, y).
struct DetectionDecoding {
  int num_coords = 0;
  int num_keypoints = 0;
  float scale = 0;  // detector input size; boxes and keypoints are in its pixels
  float score_clipping = 100.0f;
  float min_score = 0.5f;
};

// Raw detector tensors to detections in tensor-normalized coordinates, in anchor order,
// keeping scores >= min_score; `out` is overwritten.
void decode_detections(std::span<const float> boxes, std::span<const float> scores,
                       const std::vector<Anchor>& anchors, const DetectionDecoding& decoding,
                       std::vector<Detection>& out);

// Axis-aligned IoU of two detection boxes; 0 when they do not intersect.
float box_iou(const Detection& a, const Detection& b);

// The index lists of weighted_nms, kept between frames.
struct NmsScratch {
  std::vector<std::size_t> remaining;
  std::vector<std::size_t> candidates;
  std::vector<std::size_t> rest;
};

// MediaPipe's weighted non-maximum suppression: highest score first, the candidates with
// IoU > threshold merge into their score-weighted mean, keeping the leading score. `out` is
// overwritten.
void weighted_nms(const std::vector<Detection>& detections, float iou_threshold,
                  std::vector<Detection>& out, NmsScratch& scratch);

// Undoes the letterbox padding (left, top, right, bottom fractions of the tensor).
void remove_letterbox(std::vector<Detection>& detections, const float padding[4]);

}  // namespace orvane::vision
