#include "picture_mirror.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <string>
#include <string_view>

#include "canonical_face.h"

namespace orvane::avatar::detail {
namespace {

constexpr std::size_t kPosePoints = 33;
constexpr std::size_t kFacePoints = 478;

// MediaPipe's pose order: nose, then the eyes, ears and mouth corners, then the body in
// left/right pairs.
constexpr std::array<std::size_t, kPosePoints> pose_partners() {
  std::array<std::size_t, kPosePoints> p{};
  for (std::size_t i = 0; i < kPosePoints; ++i) p[i] = i;
  const std::array<std::array<std::size_t, 2>, 5> face{{{1, 4}, {2, 5}, {3, 6}, {7, 8}, {9, 10}}};
  for (const auto& [a, b] : face) {
    p[a] = b;
    p[b] = a;
  }
  for (std::size_t left = 11; left + 1 < kPosePoints; left += 2) {
    p[left] = left + 1;
    p[left + 1] = left;
  }
  return p;
}
constexpr auto kPosePartners = pose_partners();

// The mesh's partners are the canonical face's mirror images (it is symmetric about x = 0).
// Each iris is its centre, then the points towards the picture's right, top, left and bottom,
// so a flip also trades right and left within the ring.
std::array<std::size_t, kFacePoints> face_partners() {
  std::array<std::size_t, kFacePoints> p{};
  for (std::size_t i = 0; i < kCanonicalFacePointCount; ++i) {
    const CanonicalPoint& a = kCanonicalFacePoints[i];
    double best = INFINITY;
    for (std::size_t j = 0; j < kCanonicalFacePointCount; ++j) {
      const CanonicalPoint& b = kCanonicalFacePoints[j];
      const double d = std::hypot(a.x + b.x, a.y - b.y, a.z - b.z);
      if (d < best) {
        best = d;
        p[i] = j;
      }
    }
  }
  constexpr std::array<std::size_t, 5> kIris{0, 3, 2, 1, 4};
  for (std::size_t k = 0; k < kIris.size(); ++k) {
    p[468 + k] = 473 + kIris[k];
    p[473 + kIris[k]] = 468 + k;
  }
  return p;
}

std::array<std::size_t, kBlendshapeCount> blendshape_partners() {
  std::array<std::size_t, kBlendshapeCount> p{};
  for (std::size_t i = 0; i < kBlendshapeCount; ++i) {
    p[i] = i;
    std::string name(blendshape_name(i));
    for (const auto& [from, to] : {std::pair{"Left", "Right"}, std::pair{"Right", "Left"}}) {
      const auto at = name.rfind(from);
      if (at == std::string::npos || at + std::string_view(from).size() != name.size()) continue;
      const std::string partner = name.substr(0, at) + to;
      for (std::size_t j = 0; j < kBlendshapeCount; ++j)
        if (blendshape_name(j) == partner) p[i] = j;
      break;
    }
  }
  return p;
}

Point3 flip_image(Point3 p) { return {1.0F - p.x, p.y, p.z}; }
Point3 flip_world(Point3 p) { return {-p.x, p.y, p.z}; }

void mirror_hand(const HandLandmarks& hand, HandLandmarks& out) {
  out.present = hand.present;
  for (std::size_t i = 0; i < hand.image.size(); ++i) {
    out.image[i] = flip_image(hand.image[i]);
    out.world[i] = flip_world(hand.world[i]);
  }
}

}  // namespace

std::size_t blendshape_partner(std::size_t index) {
  static const auto partners = blendshape_partners();
  return partners[index];
}

void mirror_picture(const MotionFrame& frame, MotionFrame& out) {
  static const auto face_partner = face_partners();
  out.time_seconds = frame.time_seconds;
  out.y_scale = frame.y_scale;
  out.view = frame.view == PictureView::mirrored ? PictureView::camera : PictureView::mirrored;

  const PoseLandmarks& pose = frame.pose;
  out.pose.present = pose.present;
  out.pose.has_visibility = pose.has_visibility;
  for (std::size_t i = 0; i < kPosePoints; ++i) {
    const std::size_t j = kPosePartners[i];
    out.pose.image[i] = flip_image(pose.image[j]);
    out.pose.world[i] = flip_world(pose.world[j]);
    out.pose.visibility[i] = pose.visibility[j];
  }
  // "/MP/LH" is the hand at the pose's RIGHT_WRIST, so it trades places with "/MP/RH" as well.
  mirror_hand(frame.right_hand, out.left_hand);
  mirror_hand(frame.left_hand, out.right_hand);

  const FaceLandmarks& face = frame.face;
  out.face.present = face.present;
  out.face.has_blendshapes = face.has_blendshapes;
  // Face points are in frame widths, so the flip is the image's.
  for (std::size_t i = 0; i < kFacePoints; ++i)
    out.face.points[i] = flip_image(face.points[face_partner[i]]);
  for (std::size_t i = 0; i < kBlendshapeCount; ++i)
    out.face.blendshapes[i] = face.blendshapes[blendshape_partner(i)];
}

}  // namespace orvane::avatar::detail
