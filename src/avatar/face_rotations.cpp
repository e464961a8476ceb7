#include "face_rotations.h"

#include "canonical_face.h"
#include "landmark_indices.h"
#include "rotation_math.h"
#include "stream_geometry.h"

namespace orvane::avatar::detail {
namespace {

using Matrix4 = std::array<std::array<double, 4>, 4>;

// Eigenvector of the largest eigenvalue of a symmetric 4x4 matrix (cyclic Jacobi sweeps).
std::array<double, 4> dominant_eigenvector(Matrix4 a) {
  Matrix4 v{};
  for (int i = 0; i < 4; ++i) v[i][i] = 1.0;
  for (int sweep = 0; sweep < 12; ++sweep) {
    double off = 0.0;
    for (int p = 0; p < 4; ++p)
      for (int q = p + 1; q < 4; ++q) off += a[p][q] * a[p][q];
    if (off < 1e-22) break;
    for (int p = 0; p < 4; ++p) {
      for (int q = p + 1; q < 4; ++q) {
        if (std::abs(a[p][q]) < 1e-30) continue;
        const double theta = (a[q][q] - a[p][p]) / (2.0 * a[p][q]);
        const double t =
            (theta >= 0.0 ? 1.0 : -1.0) / (std::abs(theta) + std::sqrt(theta * theta + 1.0));
        const double c = 1.0 / std::sqrt(t * t + 1.0);
        const double s = t * c;
        for (int k = 0; k < 4; ++k) {
          const double akp = a[k][p], akq = a[k][q];
          a[k][p] = c * akp - s * akq;
          a[k][q] = s * akp + c * akq;
        }
        for (int k = 0; k < 4; ++k) {
          const double apk = a[p][k], aqk = a[q][k];
          a[p][k] = c * apk - s * aqk;
          a[q][k] = s * apk + c * aqk;
        }
        for (int k = 0; k < 4; ++k) {
          const double vkp = v[k][p], vkq = v[k][q];
          v[k][p] = c * vkp - s * vkq;
          v[k][q] = s * vkp + c * vkq;
        }
      }
    }
  }
  int best = 0;
  for (int i = 1; i < 4; ++i)
    if (a[i][i] > a[best][best]) best = i;
  return {v[0][best], v[1][best], v[2][best], v[3][best]};
}

// An iris offset of one eye width from the eye's centre would turn the eyeball by
// asin(kIrisTravel * offset): an eye is about 2.5 eyeball radii wide.
constexpr double kIrisTravel = 2.5;
constexpr double kMaxEyeYawRad = 30.0 * kPi / 180.0;
constexpr double kMaxEyePitchRad = 25.0 * kPi / 180.0;

Quat eye_rotation(const FaceLandmarks& face, Quat head_world, std::size_t inner, std::size_t outer,
                  std::size_t iris) {
  const auto local = [&](std::size_t i) {
    return rotate(conjugate(head_world), face_to_avatar(face.points[i]));
  };
  const Vec3 a = local(inner);
  const Vec3 b = local(outer);
  const double width = length(b - a);
  if (width < 1e-9) return {};
  const Vec3 offset = (local(iris) - midpoint(a, b)) * (1.0 / width);
  const double yaw = std::clamp(std::asin(std::clamp(kIrisTravel * offset.x, -1.0, 1.0)),
                                -kMaxEyeYawRad, kMaxEyeYawRad);
  const double pitch = std::clamp(std::asin(std::clamp(kIrisTravel * offset.y, -1.0, 1.0)),
                                  -kMaxEyePitchRad, kMaxEyePitchRad);
  // Positive yaw looks towards the character's left (+X), positive pitch looks up.
  return axis_angle({0.0, 1.0, 0.0}, yaw) * axis_angle({1.0, 0.0, 0.0}, -pitch);
}

}  // namespace

Vec3 canonical_face_point(std::size_t index) {
  const CanonicalPoint& p = kCanonicalFacePoints[index];
  // As the stream would send it: (x, y, -z); then into avatar axes: (-x, y, z).
  return {-static_cast<double>(p.x), static_cast<double>(p.y), static_cast<double>(p.z)};
}

Quat head_rotation(const FaceLandmarks& face) {
  double total = 0.0;
  Vec3 source_centre{}, target_centre{};
  for (const auto& ref : kCanonicalFaceBasis) {
    source_centre = source_centre + canonical_face_point(ref.index) * ref.weight;
    target_centre = target_centre + face_to_avatar(face.points[ref.index]) * ref.weight;
    total += ref.weight;
  }
  source_centre = source_centre * (1.0 / total);
  target_centre = target_centre * (1.0 / total);
  // Cross-covariance of canonical (a) and seen (b) points; Horn's quaternion method.
  double s[3][3] = {};
  for (const auto& ref : kCanonicalFaceBasis) {
    const Vec3 a = canonical_face_point(ref.index) - source_centre;
    const Vec3 b = face_to_avatar(face.points[ref.index]) - target_centre;
    const double av[3] = {a.x, a.y, a.z};
    const double bv[3] = {b.x, b.y, b.z};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) s[i][j] += ref.weight * av[i] * bv[j];
  }
  const Matrix4 n{{
      {s[0][0] + s[1][1] + s[2][2], s[1][2] - s[2][1], s[2][0] - s[0][2], s[0][1] - s[1][0]},
      {s[1][2] - s[2][1], s[0][0] - s[1][1] - s[2][2], s[0][1] + s[1][0], s[2][0] + s[0][2]},
      {s[2][0] - s[0][2], s[0][1] + s[1][0], -s[0][0] + s[1][1] - s[2][2], s[1][2] + s[2][1]},
      {s[0][1] - s[1][0], s[2][0] + s[0][2], s[1][2] + s[2][1], -s[0][0] - s[1][1] + s[2][2]},
  }};
  const auto e = dominant_eigenvector(n);
  return normalized(Quat{e[1], e[2], e[3], e[0]});
}

EyeRotations eye_rotations(const FaceLandmarks& face, Quat head_world) {
  // MediaPipe's "right eye" is the person's left one in the stream's mirrored frame.
  return {eye_rotation(face, head_world, face::kRightEyeInner, face::kRightEyeOuter,
                       face::kRightIrisCenter),
          eye_rotation(face, head_world, face::kLeftEyeInner, face::kLeftEyeOuter,
                       face::kLeftIrisCenter)};
}

}  // namespace orvane::avatar::detail
