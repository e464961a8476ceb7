#include "circle_outline.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace orvane::vision {
namespace {

// OpenCV's fixed point for polygon vertices: 16 fractional bits.
constexpr int kShift = 16;
constexpr double kOne = 1 << kShift;
// Vertices in fixed point must fit an int.
constexpr int kMaxCoordinate = (1 << (31 - kShift)) - 1;

}  // namespace

void draw_circle(cv::Mat& image, cv::Point center, int radius, const cv::Scalar& color,
                 int thickness) {
  const int reach = std::max(std::abs(center.x), std::abs(center.y)) + radius + thickness;
  if (thickness <= 1 || radius < 0 || reach > kMaxCoordinate) {
    cv::circle(image, center, radius, color, thickness);  // allocates nothing here
    return;
  }
  // The outline as cv::circle builds it: the ellipse's polygon in fixed point at OpenCV's
  // angular step for the radius, rounded to whole pixels plus the fixed-point remainder,
  // repeated vertices dropped.
  const int step = radius < 3 ? 90 : radius < 10 ? 30 : radius < 15 ? 18 : 5;
  thread_local std::vector<cv::Point2d> polygon;
  thread_local std::vector<cv::Point> vertices;
  const cv::Point2d fixed_center(center.x * kOne, center.y * kOne);
  cv::ellipse2Poly(fixed_center, cv::Size2d(radius * kOne, radius * kOne), 0, 0, 360, step,
                   polygon);
  vertices.clear();
  for (const cv::Point2d& p : polygon) {
    cv::Point vertex(cvRound(p.x / kOne) << kShift, cvRound(p.y / kOne) << kShift);
    vertex.x += cvRound(p.x - vertex.x);
    vertex.y += cvRound(p.y - vertex.y);
    if (vertices.empty() || vertex != vertices.back()) vertices.push_back(vertex);
  }
  if (vertices.size() == 1) vertices.assign(2, cv::Point(center.x << kShift, center.y << kShift));
  // An open polyline of thick lines with round ends: each segment drawn alone redraws its
  // start, the previous segment's end, in the same colour.
  for (std::size_t i = 1; i < vertices.size(); ++i)
    cv::line(image, vertices[i - 1], vertices[i], color, thickness, cv::LINE_8, kShift);
}

}  // namespace orvane::vision
