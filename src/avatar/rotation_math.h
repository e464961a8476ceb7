#pragma once

// Vector and quaternion helpers for the solver (Hamilton convention, q * v * q^-1 rotates v).
#include "orvane/avatar/humanoid.h"

#include <algorithm>
#include <cmath>

namespace orvane::avatar::detail {

inline constexpr double kPi = 3.14159265358979323846;

constexpr Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
constexpr Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
constexpr Vec3 operator-(Vec3 a) { return {-a.x, -a.y, -a.z}; }
constexpr Vec3 operator*(Vec3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
constexpr Vec3 operator*(double s, Vec3 a) { return a * s; }
constexpr double dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
constexpr Vec3 cross(Vec3 a, Vec3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double length(Vec3 a) { return std::sqrt(dot(a, a)); }
inline Vec3 normalized(Vec3 a) {
  const double n = length(a);
  return n > 1e-12 ? a * (1.0 / n) : Vec3{};
}
inline Vec3 midpoint(Vec3 a, Vec3 b) { return (a + b) * 0.5; }

inline Quat operator*(Quat a, Quat b) {
  return {
      a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
      a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}
inline Quat conjugate(Quat q) { return {-q.x, -q.y, -q.z, q.w}; }
inline double dot(Quat a, Quat b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
inline Quat normalized(Quat q) {
  const double n = std::sqrt(dot(q, q));
  return n > 1e-12 ? Quat{q.x / n, q.y / n, q.z / n, q.w / n} : Quat{};
}
inline Quat negated(Quat q) { return {-q.x, -q.y, -q.z, -q.w}; }

inline Vec3 rotate(Quat q, Vec3 v) {
  const Vec3 u{q.x, q.y, q.z};
  const Vec3 t = 2.0 * cross(u, v);
  return v + q.w * t + cross(u, t);
}

inline Quat axis_angle(Vec3 axis, double angle_rad) {
  const Vec3 a = normalized(axis) * std::sin(angle_rad * 0.5);
  return {a.x, a.y, a.z, std::cos(angle_rad * 0.5)};
}

// Angle of the rotation between two orientations, 0..pi.
inline double angle_between(Quat a, Quat b) {
  return 2.0 * std::acos(std::min(1.0, std::abs(dot(a, b))));
}

// Shortest rotation taking direction `from` onto direction `to`.
inline Quat shortest_arc(Vec3 from, Vec3 to) {
  const Vec3 f = normalized(from);
  const Vec3 t = normalized(to);
  const double c = dot(f, t);
  if (c < -0.999999) {
    Vec3 axis = cross(Vec3{1.0, 0.0, 0.0}, f);
    if (length(axis) < 1e-6) axis = cross(Vec3{0.0, 1.0, 0.0}, f);
    return axis_angle(axis, kPi);
  }
  const Vec3 a = cross(f, t);
  return normalized(Quat{a.x, a.y, a.z, 1.0 + c});
}

// Spherical interpolation along the short path; t = 0 gives a, t = 1 gives b.
inline Quat slerp(Quat a, Quat b, double t) {
  double c = dot(a, b);
  if (c < 0.0) {
    b = negated(b);
    c = -c;
  }
  if (c > 0.9995) {
    return normalized(Quat{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t,
                           a.w + (b.w - a.w) * t});
  }
  const double angle = std::acos(c);
  const double s = std::sin(angle);
  const double wa = std::sin((1.0 - t) * angle) / s;
  const double wb = std::sin(t * angle) / s;
  return normalized(
      Quat{a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb});
}

// The fraction `t` of a rotation (t = 0.5: half of it), along its short path.
inline Quat fraction_of(Quat q, double t) { return slerp(Quat{}, q, t); }

// Rotation whose columns are the orthonormal frame built from a primary and a secondary
// direction (x along `primary`, z from the part of `secondary` across it).
struct Frame {
  Vec3 x, y, z;
};
inline Frame frame_from(Vec3 primary, Vec3 secondary) {
  const Vec3 x = normalized(primary);
  const Vec3 y = normalized(cross(secondary, x));
  return {x, y, cross(x, y)};
}

Quat quat_from_frame(const Frame& f);

// Rotation taking the frame built from (rest_primary, rest_secondary) onto the frame built
// from (primary, secondary).
inline Quat align_frames(Vec3 rest_primary, Vec3 rest_secondary, Vec3 primary, Vec3 secondary) {
  return quat_from_frame(frame_from(primary, secondary)) *
         conjugate(quat_from_frame(frame_from(rest_primary, rest_secondary)));
}

// The part of q that turns about `axis` (unit): q = twist * swing with the swing's axis across
// `axis`.
inline Quat twist_about(Quat q, Vec3 axis) {
  const double p = q.x * axis.x + q.y * axis.y + q.z * axis.z;
  const Quat t{axis.x * p, axis.y * p, axis.z * p, q.w};
  const double n = std::sqrt(dot(t, t));
  return n > 1e-9 ? Quat{t.x / n, t.y / n, t.z / n, t.w / n} : Quat{};
}

inline bool is_finite(Vec3 v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

inline double smoothstep(double t) {
  t = std::clamp(t, 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}

}  // namespace orvane::avatar::detail
