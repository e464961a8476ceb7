/*
 * Computes where the networks should look in an image and merges such regions from frame to frame.
 * Angles, distances and rotations are worked out in pixels and divided back by the image size,
 * because one normalized unit covers different pixel lengths on x and y unless the image is
 * square. box_rect and alignment_rect both take their angle from rotation_from_points, and
 * transform_rect can then shift and enlarge what they return. select_regions picks one of the two
 * merges, which share rect_iou as their overlap test. Nothing is kept between calls; the merges
 * write into lists the caller owns, so their capacity can be reused.
 */
#include "rects.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace orvane::vision {

float normalize_radians(float angle) {
  constexpr float kPi = std::numbers::pi_v<float>;
  // For 3π/2 the quotient is 1.25 and its floor 1, so the result is -π/2. An input of exactly π
  // wraps to -π, as the upper end is excluded.
  return angle - 2 * kPi * std::floor((angle - (-kPi)) / (2 * kPi));
}

float rotation_from_points(Point2 start, Point2 end, float target_angle, ImageSize size) {
  const float x0 = start.x * size.width, y0 = start.y * size.height;
  const float x1 = end.x * size.width, y1 = end.y * size.height;
  // The y difference is negated because image y grows downwards while atan2 counts angles with y
  // upwards. A vector pointing straight up gives π/2, so with target π/2 the rotation is 0; one
  // pointing right gives 0 and a rotation of π/2.
  return normalize_radians(target_angle - std::atan2(-(y1 - y0), x1 - x0));
}

NormRect box_rect(const Detection& d, Point2 start, Point2 end, float target_angle,
                  ImageSize size) {
  NormRect r;
  r.x_center = d.xmin + d.width / 2;
  r.y_center = d.ymin + d.height / 2;
  r.width = d.width;
  r.height = d.height;
  // Only the angle depends on the two points; the box keeps its unrotated width and height.
  r.rotation = rotation_from_points(start, end, target_angle, size);
  return r;
}

NormRect alignment_rect(Point2 center, Point2 scale_point, float target_angle, ImageSize size) {
  const float xc = center.x * size.width, yc = center.y * size.height;
  const float xs = scale_point.x * size.width, ys = scale_point.y * size.height;
  const float box = std::sqrt((xs - xc) * (xs - xc) + (ys - yc) * (ys - yc)) * 2.0f;
  NormRect r;
  r.x_center = xc / size.width;
  r.y_center = yc / size.height;
  // The same pixel side is divided by each image dimension: 100 pixels in a 200 x 400 image become
  // width 0.5 and height 0.25, unequal fractions that are square in pixels.
  r.width = box / size.width;
  r.height = box / size.height;
  r.rotation = rotation_from_points(center, scale_point, target_angle, size);
  return r;
}

NormRect transform_rect(const NormRect& in, const RectTransform& t, ImageSize size) {
  NormRect r = in;
  const float w = in.width, h = in.height, rot = in.rotation;
  const float iw = static_cast<float>(size.width), ih = static_cast<float>(size.height);
  if (rot == 0.f) {
    r.x_center = in.x_center + w * t.shift_x;
    r.y_center = in.y_center + h * t.shift_y;
  } else {
    // The shifts are fractions of the rect's own size along its own axes, so they are turned into
    // image axes in pixels first. For a rect 100 pixels high at rotation π/2, shift_y = -0.5 moves
    // the centre 50 pixels to the right and leaves y alone.
    const float x_shift =
        (iw * w * t.shift_x * std::cos(rot) - ih * h * t.shift_y * std::sin(rot)) / iw;
    const float y_shift =
        (iw * w * t.shift_x * std::sin(rot) + ih * h * t.shift_y * std::cos(rot)) / ih;
    r.x_center = in.x_center + x_shift;
    r.y_center = in.y_center + y_shift;
  }
  float nw = w, nh = h;
  if (t.square_long) {
    // The sides are compared in pixels, since the larger fraction need not be the longer side.
    // Squaring comes before scaling, so unequal scale_x and scale_y still give an oblong rect.
    const float long_side = std::max(w * iw, h * ih);
    nw = long_side / iw;
    nh = long_side / ih;
  }
  r.width = nw * t.scale_x;
  r.height = nh * t.scale_y;
  return r;
}

float rect_iou(const NormRect& a, const NormRect& b) {
  const float ax0 = a.x_center - a.width / 2, ay0 = a.y_center - a.height / 2;
  const float bx0 = b.x_center - b.width / 2, by0 = b.y_center - b.height / 2;
  const float ax1 = ax0 + a.width, ay1 = ay0 + a.height;
  const float bx1 = bx0 + b.width, by1 = by0 + b.height;
  // Without this exit, rects apart on both axes would multiply two negative overlaps into a
  // positive area. Rects that only touch go on and get an intersection of 0.
  if (bx1 < ax0 || ax1 < bx0 || by1 < ay0 || ay1 < by0) return 0;
  const float inter =
      (std::min(ax1, bx1) - std::max(ax0, bx0)) * (std::min(ay1, by1) - std::max(ay0, by0));
  const float norm = a.width * a.height + b.width * b.height - inter;
  // Two rects without area have a union of 0 and count as not overlapping, which avoids a division
  // by zero.
  return norm > 0 ? inter / norm : 0;
}

void associate_detector_wins(const std::vector<NormRect>& previous,
                             const std::vector<NormRect>& detected, float min_iou,
                             std::vector<NormRect>& list) {
  // This is why the list may be neither input: an aliased input would be emptied before it is
  // read.
  list.clear();
  auto add = [&](const NormRect& r) {
    std::erase_if(list, [&](const NormRect& held) { return rect_iou(held, r) > min_iou; });
    list.push_back(r);
  };
  // The first element of the first non-empty input is taken as it is; every later one
  // removes the rects it overlaps.
  bool first = true;
  // The order decides who wins. Detections come last and so push out tracked rects, and within one
  // input a later rect also pushes out an earlier one it overlaps by more than min_iou.
  for (const auto* input : {&previous, &detected}) {
    for (const NormRect& r : *input) {
      if (first) {
        list.push_back(r);
        first = false;
      } else {
        add(r);
      }
    }
  }
}

void associate_tracked_wins(const std::vector<NormRect>& previous,
                            const std::vector<NormRect>& detected, float min_iou,
                            std::vector<NormRect>& list) {
  list.assign(previous.begin(), previous.end());
  for (const NormRect& r : detected) {
    // The list grows during the loop, so a detection is also tested against those added before it,
    // and the first of two overlapping detections stays. An IoU equal to min_iou does not count as
    // overlap.
    const bool overlaps = std::any_of(list.begin(), list.end(), [&](const NormRect& held) {
      return rect_iou(held, r) > min_iou;
    });
    if (!overlaps) list.push_back(r);
  }
}

void reserve_region_lists(std::size_t max_detections, int max_count,
                          std::vector<NormRect>& detected, std::vector<NormRect>& previous,
                          std::vector<NormRect>& selected) {
  // A negative count would turn into a huge unsigned size, so it is raised to 0 before the cast.
  const auto tracked = static_cast<std::size_t>(std::max(max_count, 0));
  detected.reserve(max_detections);
  previous.reserve(tracked);
  selected.reserve(max_detections + tracked);
}

void select_regions(Association association, const std::vector<NormRect>& previous,
                    const std::vector<NormRect>& detected, float min_iou, int max_count,
                    std::vector<NormRect>& out) {
  switch (association) {
    case Association::kNone:
      out.assign(detected.begin(), detected.end());
      break;
    case Association::kDetectorWins:
      associate_detector_wins(previous, detected, min_iou, out);
      break;
    case Association::kTrackedWins:
      associate_tracked_wins(previous, detected, min_iou, out);
      break;
  }
  // The cut drops rects from the end. Both merges put the surviving tracked rects before the
  // detections, so detections are the first to go.
  if (static_cast<int>(out.size()) > max_count) out.resize(static_cast<std::size_t>(max_count));
}

NormRect rotated_bounding_rect(std::span<const Point2> points, float rotation, ImageSize size) {
  const float iw = static_cast<float>(size.width), ih = static_cast<float>(size.height);
  // The points are turned back by the rotation, which makes the wanted rect axis-aligned, so plain
  // minima and maxima bound it.
  const float reverse = normalize_radians(-rotation);
  const Bounds extent = bounds_of(points);
  const float cx = (extent.max_x + extent.min_x) / 2.f, cy = (extent.max_y + extent.min_y) / 2.f;
  float min_x = std::numeric_limits<float>::max(), max_x = std::numeric_limits<float>::lowest();
  float min_y = min_x, max_y = max_x;
  for (const Point2& p : points) {
    const float ox = (p.x - cx) * iw, oy = (p.y - cy) * ih;
    const float px = ox * std::cos(reverse) - oy * std::sin(reverse);
    const float py = ox * std::sin(reverse) + oy * std::cos(reverse);
    min_x = std::min(min_x, px);
    max_x = std::max(max_x, px);
    min_y = std::min(min_y, py);
    max_y = std::max(max_y, py);
  }
  const float pcx = (max_x + min_x) / 2.f, pcy = (max_y + min_y) / 2.f;
  NormRect r;
  // The centre found in the turned-back frame is an offset from the pivot (cx, cy). It is turned
  // forward again and added to the pivot in pixels, then normalized.
  r.x_center = (pcx * std::cos(rotation) - pcy * std::sin(rotation) + iw * cx) / iw;
  r.y_center = (pcx * std::sin(rotation) + pcy * std::cos(rotation) + ih * cy) / ih;
  r.width = (max_x - min_x) / iw;
  r.height = (max_y - min_y) / ih;
  r.rotation = rotation;
  return r;
}

Detection bounding_detection(std::span<const RawLandmark> landmarks) {
  const Bounds b = bounds_of(landmarks);
  Detection d;
  d.xmin = b.min_x;
  d.ymin = b.min_y;
  d.width = b.max_x - b.min_x;
  d.height = b.max_y - b.min_y;
  return d;
}

}  // namespace orvane::vision
