// Calibration: the person's bones and resting face from a few seconds of them standing still,
// and the resting face taken off every solved frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "orvane/avatar/calibration.h"
#include "orvane/avatar/solver.h"
#include "reference_frames.h"
#include "test_paths.h"

namespace orvane::avatar::test {
namespace {

std::size_t blendshape_index(std::string_view name) {
  for (std::size_t i = 0; i < kBlendshapeCount; ++i)
    if (blendshape_name(i) == name) return i;
  ADD_FAILURE() << "no blendshape " << name;
  return 0;
}

double distance(Vec3 a, Vec3 b) { return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z); }

// The squats clip (5 frames a second) opens with the person standing still for its first four
// frames; the hips start down at the fifth.
constexpr std::size_t kSquatsStandingFrames = 4;

double hips_picture_height(const MotionFrame& frame) {
  return (frame.pose.image[23].y + frame.pose.image[24].y) / 2.0;  // the two hip landmarks
}

// Every frame of the clip in which the person stands up as at its start (hips within 1.5% of
// the picture's height of where they were). In a squat the model's world landmarks shorten the
// forearms held forward by up to 11 cm, so the lengths of a whole squat clip are no measure of
// the person's.
std::vector<MotionFrame> standing_frames(const std::vector<MotionFrame>& frames) {
  std::vector<MotionFrame> standing;
  for (const MotionFrame& frame : frames)
    if (std::abs(hips_picture_height(frame) - hips_picture_height(frames[0])) < 0.015)
      standing.push_back(frame);
  return standing;
}

TEST(CalibrationOnFootage, StandingStartGivesTheBonesOfEveryStandingStretch) {
  ORVANE_REQUIRE_TESTDATA();
  const auto frames = reference_frames("fullbody_squats");
  const Calibration calibration = calibrate(std::span(frames).first(kSquatsStandingFrames));
  const auto standing = standing_frames(frames);
  RecordProperty("standing_frames", std::to_string(standing.size()));
  ASSERT_GT(standing.size(), 3 * kSquatsStandingFrames);  // later stretches, not the start alone
  const Skeleton whole = measure_skeleton(standing);
  const Skeleton reference = reference_skeleton();
  double worst = 0.0;
  std::size_t differing_from_reference = 0;
  for (std::size_t i = 0; i < kHumanoidBoneCount; ++i) {
    const double off = distance(calibration.skeleton.offsets[i], whole.offsets[i]);
    worst = std::max(worst, off);
    EXPECT_LT(off, 0.02) << vrm_bone_name(static_cast<HumanoidBone>(i));
    if (distance(calibration.skeleton.offsets[i], reference.offsets[i]) > 0.005)
      ++differing_from_reference;
  }
  RecordProperty("worst_bone_offset_cm", std::to_string(worst * 100.0));
  // Measured, not the average adult's proportions kept.
  EXPECT_GE(differing_from_reference, 8U);
  ASSERT_TRUE(calibration.camera_height_metres.has_value());
  RecordProperty("camera_height_m", std::to_string(*calibration.camera_height_metres));
  EXPECT_GT(*calibration.camera_height_metres, 0.2);
  EXPECT_LT(*calibration.camera_height_metres, 2.5);
}

// A stream gone wrong, both hands kilometres across in every frame: the bones stay those a person
// could have, so the calibration can be stored and read back.
TEST(CalibrationOnFootage, BonesOutOfBoundsKeepTheReferenceLengths) {
  ORVANE_REQUIRE_TESTDATA();
  auto frames = reference_frames("fullbody_squats");
  frames.resize(kSquatsStandingFrames);
  for (MotionFrame& frame : frames) {
    for (HandLandmarks* hand : {&frame.left_hand, &frame.right_hand}) {
      hand->present = true;
      for (std::size_t i = 0; i < hand->world.size(); ++i)
        hand->world[i] = {1000.0F * static_cast<float>(i), 0.0F, 0.0F};
    }
  }
  const Calibration calibration = calibrate(frames);
  const Skeleton reference = reference_skeleton();
  for (std::size_t i = 0; i < kHumanoidBoneCount; ++i) {
    const Vec3 offset = calibration.skeleton.offsets[i];
    EXPECT_LE(std::hypot(offset.x, offset.y, offset.z), kMaxCalibratedOffsetMetres)
        << vrm_bone_name(static_cast<HumanoidBone>(i));
  }
  for (const HumanoidBone thumb :
       {HumanoidBone::leftThumbProximal, HumanoidBone::rightThumbProximal})
    EXPECT_EQ(
        distance(calibration.skeleton.offsets[index_of(thumb)], reference.offsets[index_of(thumb)]),
        0.0);
}

// A face frame alone, scores as the model gives them in a mirrored picture.
MotionFrame face_frame(const std::array<float, kBlendshapeCount>& scores, double time_seconds) {
  MotionFrame frame;
  frame.time_seconds = time_seconds;
  frame.face.present = true;
  frame.face.has_blendshapes = true;
  frame.face.blendshapes = scores;
  return frame;
}

float aa_of(const MotionFrame& frame, const Calibration* calibration) {
  HumanoidSolver solver;
  HumanoidPose pose = solver.solve(frame);
  if (calibration) apply_resting_face(pose, calibration->resting_face);
  return pose.expressions[index_of(Expression::aa)];
}

// A mouth that rests a little open: the avatar's mouth rests shut once calibrated, and opens by
// what the person opens it beyond their rest.
TEST(CalibrationRestingFace, ConstantJawBiasRestsAtZero) {
  const std::size_t jaw = blendshape_index("jawOpen");
  std::array<float, kBlendshapeCount> resting{};
  resting[jaw] = 0.2F;
  std::vector<MotionFrame> frames;
  for (int i = 0; i < 30; ++i) frames.push_back(face_frame(resting, i / 30.0));
  const Calibration calibration = calibrate(frames);
  EXPECT_FLOAT_EQ(calibration.resting_face[jaw], 0.2F);

  EXPECT_GT(aa_of(frames[0], nullptr), 0.1F);
  EXPECT_EQ(aa_of(frames[0], &calibration), 0.0F);
  std::array<float, kBlendshapeCount> open{};
  open[jaw] = 0.7F;
  std::array<float, kBlendshapeCount> open_beyond_rest{};
  open_beyond_rest[jaw] = 0.5F;
  EXPECT_NEAR(aa_of(face_frame(open, 0.0), &calibration),
              aa_of(face_frame(open_beyond_rest, 0.0), nullptr), 1e-6);
}

// On real footage, 0.2 added to jawOpen in every frame is taken off again: the calibrated
// expressions are those of the clip as it was, calibrated alike.
TEST(CalibrationRestingFace, BiasAddedToFootageIsTakenOff) {
  ORVANE_REQUIRE_TESTDATA();
  const std::size_t jaw = blendshape_index("jawOpen");
  const auto plain = reference_frames("face_expressions_webcam");
  auto biased = plain;
  for (MotionFrame& frame : biased)
    frame.face.blendshapes[jaw] = std::min(frame.face.blendshapes[jaw] + 0.2F, 1.0F);
  const Calibration plain_calibration = calibrate(plain);
  const Calibration biased_calibration = calibrate(biased);
  EXPECT_NEAR(biased_calibration.resting_face[jaw] - plain_calibration.resting_face[jaw], 0.2F,
              1e-6);

  HumanoidSolver plain_solver;
  HumanoidSolver biased_solver;
  std::size_t compared = 0;
  for (std::size_t i = 0; i < plain.size(); ++i) {
    HumanoidPose expected = plain_solver.solve(plain[i]);
    HumanoidPose got = biased_solver.solve(biased[i]);
    if (!plain[i].face.has_blendshapes || plain[i].face.blendshapes[jaw] > 0.8F) continue;
    apply_resting_face(expected, plain_calibration.resting_face);
    apply_resting_face(got, biased_calibration.resting_face);
    EXPECT_NEAR(got.expressions[index_of(Expression::aa)],
                expected.expressions[index_of(Expression::aa)], 1e-5)
        << "frame " << i;
    ++compared;
  }
  EXPECT_GT(compared, 10U);
}

struct RestCase {
  const char* name;
  float score;
  float rest;
  float expected;
};

class RemoveRestingFace : public ::testing::TestWithParam<RestCase> {};

TEST_P(RemoveRestingFace, SubtractsAndClamps) {
  const RestCase& c = GetParam();
  std::array<float, kBlendshapeCount> scores{};
  std::array<float, kBlendshapeCount> rest{};
  scores[7] = c.score;
  rest[7] = c.rest;
  const auto result = remove_resting_face(scores, rest);
  EXPECT_FLOAT_EQ(result[7], c.expected);
  EXPECT_EQ(result[6], 0.0F);
}

INSTANTIATE_TEST_SUITE_P(Cases, RemoveRestingFace,
                         ::testing::Values(RestCase{"AboveRest", 0.9F, 0.1F, 0.8F},
                                           RestCase{"AtRest", 0.3F, 0.3F, 0.0F},
                                           RestCase{"BelowRest", 0.1F, 0.3F, 0.0F},
                                           RestCase{"NoRest", 0.6F, 0.0F, 0.6F}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvane::avatar::test
