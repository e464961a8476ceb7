#include "rotation_math.h"

namespace orvane::avatar::detail {

Quat quat_from_frame(const Frame& f) {
  // Columns x, y, z of the rotation matrix.
  const double m00 = f.x.x, m01 = f.y.x, m02 = f.z.x;
  const double m10 = f.x.y, m11 = f.y.y, m12 = f.z.y;
  const double m20 = f.x.z, m21 = f.y.z, m22 = f.z.z;
  const double trace = m00 + m11 + m22;
  Quat q;
  if (trace > 0.0) {
    const double s = std::sqrt(trace + 1.0) * 2.0;
    q = {(m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, 0.25 * s};
  } else if (m00 > m11 && m00 > m22) {
    const double s = std::sqrt(1.0 + m00 - m11 - m22) * 2.0;
    q = {0.25 * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
  } else if (m11 > m22) {
    const double s = std::sqrt(1.0 + m11 - m00 - m22) * 2.0;
    q = {(m01 + m10) / s, 0.25 * s, (m12 + m21) / s, (m02 - m20) / s};
  } else {
    const double s = std::sqrt(1.0 + m22 - m00 - m11) * 2.0;
    q = {(m02 + m20) / s, (m12 + m21) / s, 0.25 * s, (m10 - m01) / s};
  }
  return normalized(q);
}

}  // namespace orvane::avatar::detail
