// On real footage, what the face landmarks show and what the blendshape scores say agree on
// sides: the eye the avatar closes is the one the landmarks show closing, and the eyes turn the
// way the gaze expressions say.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "landmark_indices.h"
#include "orvane/avatar/solver.h"
#include "reference_frames.h"
#include "rotation_math.h"
#include "stream_geometry.h"
#include "test_paths.h"

namespace orvane::avatar::test {
namespace {

using namespace detail;
using H = HumanoidBone;

double correlation(const std::vector<double>& a, const std::vector<double>& b) {
  double ma = 0.0, mb = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    ma += a[i] / static_cast<double>(a.size());
    mb += b[i] / static_cast<double>(b.size());
  }
  double ab = 0.0, aa = 0.0, bb = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    ab += (a[i] - ma) * (b[i] - mb);
    aa += (a[i] - ma) * (a[i] - ma);
    bb += (b[i] - mb) * (b[i] - mb);
  }
  return ab / std::sqrt(aa * bb);
}

// Lid gap over eye width, from the face points.
double eye_opening(const FaceLandmarks& face, std::size_t upper, std::size_t lower,
                   std::size_t inner, std::size_t outer) {
  const auto at = [&](std::size_t i) { return face_to_avatar(face.points[i]); };
  return length(at(upper) - at(lower)) / length(at(outer) - at(inner));
}

// Yaw of an eye towards the avatar's left, from its local rotation.
double eye_yaw(Quat q) {
  const Vec3 gaze = rotate(q, {0.0, 0.0, 1.0});
  return std::atan2(gaze.x, gaze.z);
}

TEST(SolverOnFace, LandmarksAndBlendshapesAgreeOnSides) {
  ORVANE_REQUIRE_TESTDATA();
  SolverOptions options;
  options.smoothing.enabled = false;
  HumanoidSolver solver(options);
  std::vector<double> opening_difference, blink_difference, yaw, look_difference;
  for (const MotionFrame& frame : reference_frames("face_expressions_webcam")) {
    if (!frame.face.present || !frame.face.has_blendshapes) continue;
    const HumanoidPose& pose = solver.solve(frame);
    // The avatar's left eye is the face mesh's "right eye".
    opening_difference.push_back(eye_opening(frame.face, face::kRightEyeUpper, face::kRightEyeLower,
                                             face::kRightEyeInner, face::kRightEyeOuter) -
                                 eye_opening(frame.face, face::kLeftEyeUpper, face::kLeftEyeLower,
                                             face::kLeftEyeInner, face::kLeftEyeOuter));
    blink_difference.push_back(pose.expressions[index_of(Expression::blinkLeft)] -
                               pose.expressions[index_of(Expression::blinkRight)]);
    yaw.push_back(eye_yaw(pose.rotations[index_of(H::leftEye)]) +
                  eye_yaw(pose.rotations[index_of(H::rightEye)]));
    look_difference.push_back(pose.expressions[index_of(Expression::lookLeft)] -
                              pose.expressions[index_of(Expression::lookRight)]);
  }
  ASSERT_GT(opening_difference.size(), 100U);
  // A more open left eye means less of a left blink.
  EXPECT_LT(correlation(opening_difference, blink_difference), -0.5);
  EXPECT_GT(correlation(yaw, look_difference), 0.5);
}

}  // namespace
}  // namespace orvane::avatar::test
