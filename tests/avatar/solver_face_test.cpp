// On real footage, what the face landmarks show and what the blendshape scores say agree on
// sides: the eye the avatar closes is the one the landmarks show closing, and the eyes turn the
// way the gaze expressions say.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "landmark_indices.h"
#include "orvane/avatar/skeleton.h"
#include "orvane/avatar/solver.h"
#include "picture_mirror.h"
#include "reference_frames.h"
#include "rotation_math.h"
#include "stream_geometry.h"
#include "synthetic_frames.h"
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
    // The clip is as the camera saw it: the face mesh's "left eye" is the person's left.
    opening_difference.push_back(eye_opening(frame.face, face::kLeftEyeUpper, face::kLeftEyeLower,
                                             face::kLeftEyeInner, face::kLeftEyeOuter) -
                                 eye_opening(frame.face, face::kRightEyeUpper, face::kRightEyeLower,
                                             face::kRightEyeInner, face::kRightEyeOuter));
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

// Blink and gaze scores land on the avatar's side of the person's eye in either view, and a
// head turned far enough to hide one eye does not make the avatar wink.
struct FaceSideCase {
  const char* name;
  PictureView view;
  double head_yaw_deg;   // towards the avatar's left
  std::size_t category;  // MediaPipe's, set to 0.8 in the view's own terms
  const char* raw_name;  // the avatar-sided raw score that carries it
  float raw_value;
  // blink, blinkLeft, blinkRight, lookLeft, lookRight
  std::array<float, 5> expected;
};

class FaceSides : public ::testing::TestWithParam<FaceSideCase> {};

TEST_P(FaceSides, FollowTheAvatarsSides) {
  const FaceSideCase& c = GetParam();
  HumanoidPose head_pose;
  head_pose.rotations[index_of(H::head)] =
      axis_angle({0.0, 1.0, 0.0}, c.head_yaw_deg * kPi / 180.0);
  MotionFrame frame = synthetic_frame(reference_skeleton(), head_pose, Part::face);
  if (c.view == PictureView::camera) {
    const MotionFrame mirrored = frame;
    mirror_picture(mirrored, frame);
  }
  ASSERT_EQ(frame.view, c.view);
  frame.face.has_blendshapes = true;
  frame.face.blendshapes.fill(0.0F);
  frame.face.blendshapes[c.category] = 0.8F;
  SolverOptions options;
  options.smoothing.enabled = false;
  HumanoidSolver solver(options);
  const HumanoidPose& pose = solver.solve(frame);
  const std::array<Expression, 5> shown{Expression::blink, Expression::blinkLeft,
                                        Expression::blinkRight, Expression::lookLeft,
                                        Expression::lookRight};
  for (std::size_t i = 0; i < shown.size(); ++i)
    EXPECT_NEAR(pose.expressions[index_of(shown[i])], c.expected[i], 0.02F)
        << expression_name(shown[i]);
  for (std::size_t i = 0; i < kBlendshapeCount; ++i)
    if (blendshape_name(i) == c.raw_name) EXPECT_NEAR(pose.blendshapes[i], c.raw_value, 0.02F);
}

constexpr auto kMirrored = PictureView::mirrored;
constexpr auto kCamera = PictureView::camera;
INSTANTIATE_TEST_SUITE_P(
    Cases, FaceSides,
    ::testing::Values(
        // MediaPipe names sides as it sees them: in a mirrored picture its "Left" is the
        // person's right.
        FaceSideCase{"camera_left_blink",
                     kCamera,
                     0.0,
                     blendshape::kEyeBlinkLeft,
                     "eyeBlinkLeft",
                     0.8F,
                     {0.0F, 0.8F, 0.0F, 0.0F, 0.0F}},
        FaceSideCase{"mirrored_left_blink",
                     kMirrored,
                     0.0,
                     blendshape::kEyeBlinkLeft,
                     "eyeBlinkRight",
                     0.8F,
                     {0.0F, 0.0F, 0.8F, 0.0F, 0.0F}},
        FaceSideCase{"camera_look_out_left",
                     kCamera,
                     0.0,
                     blendshape::kEyeLookOutLeft,
                     "eyeLookOutLeft",
                     0.8F,
                     {0.0F, 0.0F, 0.0F, 0.4F, 0.0F}},
        FaceSideCase{"mirrored_look_out_left",
                     kMirrored,
                     0.0,
                     blendshape::kEyeLookOutLeft,
                     "eyeLookOutRight",
                     0.8F,
                     {0.0F, 0.0F, 0.0F, 0.0F, 0.4F}},
        // Turned 40 degrees towards its left, the avatar's left eye is half hidden: its
        // closure is no wink, and the visible eye's closure closes both.
        FaceSideCase{"turned_hidden_eye_closed",
                     kMirrored,
                     40.0,
                     blendshape::kEyeBlinkRight,
                     "eyeBlinkLeft",
                     0.0F,
                     {0.0F, 0.0F, 0.0F, 0.0F, 0.0F}},
        FaceSideCase{"turned_visible_eye_closed",
                     kMirrored,
                     40.0,
                     blendshape::kEyeBlinkLeft,
                     "eyeBlinkRight",
                     0.8F,
                     {0.8F, 0.0F, 0.0F, 0.0F, 0.0F}},
        FaceSideCase{"turned_right_visible_eye_closed",
                     kCamera,
                     -40.0,
                     blendshape::kEyeBlinkLeft,
                     "eyeBlinkLeft",
                     0.8F,
                     {0.8F, 0.0F, 0.0F, 0.0F, 0.0F}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvane::avatar::test
