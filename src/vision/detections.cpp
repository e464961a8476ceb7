/*
 * Turns raw detector tensors into a short list of boxes relative to the unpadded picture. Decoding
 * places and scores one candidate per anchor, weighted suppression merges the candidates that
 * overlap, and letterbox removal maps coordinates from the padded tensor to the picture inside it.
 * The functions keep no state of their own: data passes through the caller's vectors, and the
 * scratch lists let suppression reuse its storage.
 */
#include "detections.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace orvane::vision {

// Entry i of `scores` and row i of `boxes`, `num_coords` floats long, belong to `anchors[i]`, so
// both spans must cover every anchor.
void decode_detections(std::span<const float> boxes, std::span<const float> scores,
                       const std::vector<Anchor>& anchors, const DetectionDecoding& d,
                       std::vector<Detection>& out) {
  out.clear();
  const float s = d.scale;
  for (size_t i = 0; i < anchors.size(); ++i) {
    float score = std::clamp(scores[i], -d.score_clipping, d.score_clipping);
    score = 1.0f / (1.0f + std::exp(-score));
    // Negated so that a NaN score is dropped as well.
    if (!(score >= d.min_score)) continue;
    const float* raw = boxes.data() + i * d.num_coords;
    const Anchor& a = anchors[i];
    // Offsets are in input pixels and scale with the anchor: at scale 128, a raw x of 32 on an
    // anchor of width 1 centred at 0.25 gives 32 / 128 * 1 + 0.25 = 0.5.
    const float xc = raw[0] / s * a.width + a.x_center;
    const float yc = raw[1] / s * a.height + a.y_center;
    const float w = raw[2] / s * a.width;
    const float h = raw[3] / s * a.height;
    Detection det;
    det.xmin = xc - w / 2.f;
    det.ymin = yc - h / 2.f;
    det.width = (xc + w / 2.f) - det.xmin;
    det.height = (yc + h / 2.f) - det.ymin;
    // Drops negative and NaN sizes; a size of exactly 0 passes.
    if (!(det.width >= 0) || !(det.height >= 0)) continue;
    det.score = score;
    det.keypoint_count = d.num_keypoints;
    for (int k = 0; k < d.num_keypoints; ++k) {
      det.keypoints[k] = {raw[4 + 2 * k] / s * a.width + a.x_center,
                          raw[5 + 2 * k] / s * a.height + a.y_center};
    }
    out.push_back(det);
  }
}

float box_iou(const Detection& a, const Detection& b) {
  const float ax1 = a.xmin + a.width, ay1 = a.ymin + a.height;
  const float bx1 = b.xmin + b.width, by1 = b.ymin + b.height;
  // Boxes that merely touch get past this test and end up with an intersection of 0.
  if (bx1 < a.xmin || ax1 < b.xmin || by1 < a.ymin || ay1 < b.ymin) return 0;
  const float iw = std::min(ax1, bx1) - std::max(a.xmin, b.xmin);
  const float ih = std::min(ay1, by1) - std::max(a.ymin, b.ymin);
  const float inter = iw * ih;
  const float norm = a.width * a.height + b.width * b.height - inter;
  // Two zero-area boxes have a union of 0, which must not become a divisor.
  return norm > 0 ? inter / norm : 0;
}

// `out` must be a different vector from `detections`, because it is cleared before the input is
// read.
void weighted_nms(const std::vector<Detection>& detections, float iou_threshold,
                  std::vector<Detection>& out, NmsScratch& scratch) {
  out.clear();
  std::vector<size_t>& remaining = scratch.remaining;
  std::vector<size_t>& candidates = scratch.candidates;
  std::vector<size_t>& rest = scratch.rest;
  remaining.resize(detections.size());
  std::iota(remaining.begin(), remaining.end(), 0);
  // Insertion sort: the order std::stable_sort gave (ties keep anchor order), without its heap
  // buffer.
  for (size_t i = 1; i < remaining.size(); ++i) {
    const size_t idx = remaining[i];
    size_t j = i;
    for (; j > 0 && detections[remaining[j - 1]].score < detections[idx].score; --j)
      remaining[j] = remaining[j - 1];
    remaining[j] = idx;
  }
  while (!remaining.empty()) {
    const size_t before = remaining.size();
    const Detection& lead = detections[remaining.front()];
    candidates.clear();
    rest.clear();
    for (size_t idx : remaining) {
      (box_iou(detections[idx], lead) > iou_threshold ? candidates : rest).push_back(idx);
    }
    Detection merged = lead;
    // The lead normally has IoU 1 with itself and so is among its own candidates.
    if (!candidates.empty()) {
      float total = 0, xmin = 0, ymin = 0, xmax = 0, ymax = 0;
      std::array<Point2, kMaxKeypoints> kps{};
      for (size_t idx : candidates) {
        const Detection& c = detections[idx];
        // Scores act as weights: xmin 0.10 at score 0.8 and 0.16 at score 0.4 give (0.08 + 0.064)
        // / 1.2 = 0.12.
        total += c.score;
        xmin += c.xmin * c.score;
        ymin += c.ymin * c.score;
        xmax += (c.xmin + c.width) * c.score;
        ymax += (c.ymin + c.height) * c.score;
        for (int k = 0; k < lead.keypoint_count; ++k) {
          kps[k].x += c.keypoints[k].x * c.score;
          kps[k].y += c.keypoints[k].y * c.score;
        }
      }
      merged.xmin = xmin / total;
      merged.ymin = ymin / total;
      merged.width = xmax / total - merged.xmin;
      merged.height = ymax / total - merged.ymin;
      for (int k = 0; k < lead.keypoint_count; ++k) {
        merged.keypoints[k] = {kps[k].x / total, kps[k].y / total};
      }
    }
    out.push_back(merged);
    // Nothing left the list, as when a zero-area lead has IoU 0 even with itself. Another pass
    // would repeat this one forever.
    if (rest.size() == before) break;
    remaining.swap(rest);
  }
}

void remove_letterbox(std::vector<Detection>& detections, const float padding[4]) {
  const float left = padding[0], top = padding[1];
  const float sx = 1.0f - padding[0] - padding[2];
  const float sy = 1.0f - padding[1] - padding[3];
  for (Detection& d : detections) {
    d.xmin = (d.xmin - left) / sx;
    d.ymin = (d.ymin - top) / sy;
    d.width /= sx;
    d.height /= sy;
    for (int k = 0; k < d.keypoint_count; ++k) {
      d.keypoints[k].x = (d.keypoints[k].x - left) / sx;
      d.keypoints[k].y = (d.keypoints[k].y - top) / sy;
    }
  }
}

}  // namespace orvane::vision
