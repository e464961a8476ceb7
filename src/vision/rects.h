#pragma once

#include <span>
#include <vector>

#include "geometry.h"

namespace orvane::vision {

// a - 2π·floor((a + π) / 2π), in [-π, π).
float normalize_radians(float angle);

// Rotation that turns the vector start -> end (normalized points, measured in pixels) to the
// target angle.
float rotation_from_points(Point2 start, Point2 end, float target_angle, ImageSize size);

// Rect of a detection box, rotated by the points start -> end (normally two of its keypoints).
NormRect box_rect(const Detection& detection, Point2 start, Point2 end, float target_angle,
                  ImageSize size);

// Square rect centred on keypoint `center`, side twice the pixel distance to `scale_point`.
NormRect alignment_rect(Point2 center, Point2 scale_point, float target_angle, ImageSize size);

struct RectTransform {
  float scale_x = 1;
  float scale_y = 1;
  float shift_x = 0;
  float shift_y = 0;
  bool square_long = false;
};

// MediaPipe's rect transformation: shift along the rotated axes, square, then scale.
NormRect transform_rect(const NormRect& rect, const RectTransform& t, ImageSize size);

// Axis-aligned IoU of two rects, rotation ignored.
float rect_iou(const NormRect& a, const NormRect& b);

// Tracking merge where a detector rect replaces every held rect it overlaps (pose, face).
// `out` (overwritten) is neither input.
void associate_detector_wins(const std::vector<NormRect>& previous,
                             const std::vector<NormRect>& detected, float min_iou,
                             std::vector<NormRect>& out);

// Tracking merge that keeps every tracked rect and adds detector rects that overlap none (hand).
// `out` (overwritten) is neither input.
void associate_tracked_wins(const std::vector<NormRect>& previous,
                            const std::vector<NormRect>& detected, float min_iou,
                            std::vector<NormRect>& out);

// How a frame's detections meet the regions tracked from the frame before.
enum class Association {
  kNone,          // still images: the detections alone
  kDetectorWins,  // associate_detector_wins (pose, face)
  kTrackedWins,   // associate_tracked_wins (hands)
};

// Room in a landmarker's region lists for the most a frame can hold (every detection, and the
// regions tracked from the frame before), so that no frame grows them.
void reserve_region_lists(std::size_t max_detections, int max_count,
                          std::vector<NormRect>& detected, std::vector<NormRect>& previous,
                          std::vector<NormRect>& selected);

// The regions a landmarker runs its network on in a frame: the detections, associated with the
// tracked regions, cut to `max_count`. `out` (overwritten) is neither input.
void select_regions(Association association, const std::vector<NormRect>& previous,
                    const std::vector<NormRect>& detected, float min_iou, int max_count,
                    std::vector<NormRect>& out);

// Rect aligned to the rotation `rotation` that bounds the points (normalized).
NormRect rotated_bounding_rect(std::span<const Point2> points, float rotation, ImageSize size);

// Axis-aligned bounds of the landmarks as a detection box (no score, no keypoints).
Detection bounding_detection(std::span<const RawLandmark> landmarks);

}  // namespace orvane::vision
