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
// keeping scores >= min_score.
std::vector<Detection> decode_detections(std::span<const float> boxes,
                                         std::span<const float> scores,
                                         const std::vector<Anchor>& anchors,
                                         const DetectionDecoding& decoding);

// Axis-aligned IoU of two detection boxes; 0 when they do not intersect.
float box_iou(const Detection& a, const Detection& b);

// MediaPipe's weighted non-maximum suppression: highest score first, the candidates with
// IoU > threshold merge into their score-weighted mean, keeping the leading score.
std::vector<Detection> weighted_nms(std::vector<Detection> detections, float iou_threshold);

// Undoes the letterbox padding (left, top, right, bottom fractions of the tensor).
void remove_letterbox(std::vector<Detection>& detections, const float padding[4]);

}  // namespace orvane::vision
