// The live road end to end: orvane-track on a video, flipped and not, into the avatar side's
// reader and solver. The person's own sides drive the avatar's, either way.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "orvane/avatar/motion_stream_reader.h"
#include "orvane/avatar/skeleton.h"
#include "orvane/avatar/solver.h"
#include "orvane/vision/landmark_topology.h"
#include "temporary_folder.h"
#include "test_paths.h"
#include "track_process.h"

namespace orvane::test {
namespace {

using namespace std::chrono_literals;
using avatar::HumanoidBone;
using avatar::MotionFrame;
using avatar::Vec3;
namespace pose = vision::pose_landmark;

constexpr std::size_t kFramesWanted = 60;
constexpr auto kPatience = 180s;

struct Limb {
  HumanoidBone from, to;
  std::size_t left_from, left_to;  // the person's left side's landmarks, as MediaPipe names
                                   // them in an unflipped picture
  bool avatar_left;
};
constexpr std::array<Limb, 4> kLimbs{{
    {HumanoidBone::leftUpperArm, HumanoidBone::leftLowerArm, pose::kLeftShoulder, pose::kLeftElbow,
     true},
    {HumanoidBone::leftLowerArm, HumanoidBone::leftHand, pose::kLeftElbow, pose::kLeftWrist, true},
    {HumanoidBone::rightUpperArm, HumanoidBone::rightLowerArm, pose::kLeftShoulder,
     pose::kLeftElbow, false},
    {HumanoidBone::rightLowerArm, HumanoidBone::rightHand, pose::kLeftElbow, pose::kLeftWrist,
     false},
}};

// MediaPipe's index of the same joint on the other side (LEFT_* and RIGHT_* follow each other).
std::size_t other_side(std::size_t i) { return i % 2 == 1 ? i + 1 : i - 1; }

Vec3 normalized(Vec3 v) {
  const double n = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  return {v.x / n, v.y / n, v.z / n};
}
double angle_deg(Vec3 a, Vec3 b) {
  a = normalized(a);
  b = normalized(b);
  return std::acos(std::clamp(a.x * b.x + a.y * b.y + a.z * b.z, -1.0, 1.0)) * 180.0 / M_PI;
}

struct SidesCase {
  const char* name;
  std::vector<std::string> flip;  // orvane-track's arguments for it
  bool mirrored;
};

class TrackSides : public testing::TestWithParam<SidesCase> {};

TEST_P(TrackSides, ThePersonsSidesDriveTheAvatarsSides) {
  ORVANE_REQUIRE_TESTDATA();
  for (const char* model :
       {"pose_landmarker_lite.task", "hand_landmarker.task", "face_landmarker.task"})
    ORVANE_REQUIRE_MODEL(model);
  const SidesCase& c = GetParam();
  TempFolder folder;
  avatar::MotionStreamReader reader(avatar::UdpEndpoint{"127.0.0.1", 0});
  std::vector<std::string> arguments{
      "--video", (testdata_dir() / "media" / "webcam_sign_language_c.mp4").string(), "--target",
      "127.0.0.1:" + std::to_string(reader.endpoint().port)};
  arguments.insert(arguments.end(), c.flip.begin(), c.flip.end());
  TrackProcess track(arguments, folder.path() / "log.txt");

  avatar::SolverOptions options;
  options.smoothing.enabled = false;
  avatar::HumanoidSolver solver(options);
  const avatar::Skeleton skeleton = avatar::reference_skeleton();
  std::vector<double> errors;
  std::size_t frames = 0;
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (frames < kFramesWanted && std::chrono::steady_clock::now() < deadline) {
    const MotionFrame* frame = reader.next_frame(100ms);
    if (frame == nullptr || !frame->pose.present) continue;
    ++frames;
    EXPECT_EQ(frame->view,
              c.mirrored ? avatar::PictureView::mirrored : avatar::PictureView::camera);
    const auto joints = avatar::forward_kinematics(skeleton, solver.solve(*frame));
    // Read anatomically: in a mirrored picture MediaPipe's RIGHT_* is the person's left, and
    // the picture's x runs the other way.
    const auto landmark = [&](std::size_t left_index, bool left_side) {
      return left_side != c.mirrored ? left_index : other_side(left_index);
    };
    const auto person = [&](std::size_t i) {
      const auto& p = frame->pose.world[i];
      return Vec3{c.mirrored ? -p.x : p.x, -p.y, -p.z};
    };
    for (const Limb& limb : kLimbs) {
      const std::size_t a = landmark(limb.left_from, limb.avatar_left);
      const std::size_t b = landmark(limb.left_to, limb.avatar_left);
      // The live stream has no visibility: joints below the picture are the model's guesses.
      if (frame->pose.image[a].y > 1.0F || frame->pose.image[b].y > 1.0F) continue;
      const Vec3 from = person(a);
      const Vec3 to = person(b);
      const Vec3 head = joints[avatar::index_of(limb.from)];
      const Vec3 tail = joints[avatar::index_of(limb.to)];
      errors.push_back(angle_deg({tail.x - head.x, tail.y - head.y, tail.z - head.z},
                                 {to.x - from.x, to.y - from.y, to.z - from.z}));
    }
  }
  ASSERT_GE(frames, kFramesWanted) << track.output();
  ASSERT_GT(errors.size(), 100U);
  std::nth_element(errors.begin(), errors.begin() + errors.size() / 2, errors.end());
  const double median_deg = errors[errors.size() / 2];
  RecordProperty("median_limb_direction_error_deg", std::to_string(median_deg));
  EXPECT_LT(median_deg, 6.0);
}

INSTANTIATE_TEST_SUITE_P(Flips, TrackSides,
                         testing::Values(SidesCase{"not_flipped", {}, false},
                                         SidesCase{"flipped", {"--flip", "h"}, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvane::test
