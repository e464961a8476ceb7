#include "orvane/avatar/bvh_writer.h"
#include "bvh_reader.h"
#include "orvane/avatar/skeleton.h"
#include "temporary_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>
#include <set>

namespace orvane::avatar {
namespace {

using orvane::test::TempFolder;
using test::read_bvh_file;

constexpr double kCentimetresPerMetre = 100.0;
constexpr double kToleranceCm = 0.1;

Quat random_rotation(std::mt19937_64& random) {
  std::normal_distribution<double> normal;
  const Quat q{normal(random), normal(random), normal(random), normal(random)};
  const double norm = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  return {q.x / norm, q.y / norm, q.z / norm, q.w / norm};
}

// Turns of exactly 90 degrees about X, where Z and Y turn about the same axis.
Quat quarter_turn_about_x(double sign) { return {sign * std::sqrt(0.5), 0.0, 0.0, std::sqrt(0.5)}; }

std::vector<HumanoidPose> test_poses() {
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> metres(-1.0, 1.0);
  std::vector<HumanoidPose> poses(5);  // the first stays at rest
  for (std::size_t p = 1; p < poses.size(); ++p) {
    poses[p].hips_position = {metres(random), metres(random), metres(random)};
    for (Quat& rotation : poses[p].rotations) rotation = random_rotation(random);
  }
  poses[3].rotations[index_of(HumanoidBone::leftUpperArm)] = quarter_turn_about_x(1.0);
  poses[3].rotations[index_of(HumanoidBone::spine)] = quarter_turn_about_x(-1.0);
  return poses;
}

std::string file_text(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

std::set<std::string> folder_entries(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

TEST(BvhWriter, ParsedBackItsForwardKinematicsMatchTheSkeletonsWithinAMillimetre) {
  TempFolder folder;
  const auto path = folder.path() / "motion.bvh";
  Skeleton skeleton = reference_skeleton();
  skeleton.offsets[index_of(HumanoidBone::leftLowerArm)].x *= 1.2;  // a person's own length
  const std::vector<HumanoidPose> poses = test_poses();
  {
    BvhWriter writer(path, skeleton, 29.97);
    for (const HumanoidPose& pose : poses) writer.write_frame(pose);
    writer.close();
  }
  const test::BvhFile bvh = read_bvh_file(path.string());
  ASSERT_EQ(bvh.joints.size(), kHumanoidBoneCount);
  ASSERT_EQ(bvh.frame_count, poses.size());
  EXPECT_NEAR(bvh.frame_time, 1.0 / 29.97, 1e-9);

  std::set<std::string> names;
  for (const test::BvhJoint& joint : bvh.joints) names.insert(joint.name);
  for (std::size_t b = 0; b < kHumanoidBoneCount; ++b)
    EXPECT_TRUE(names.contains(std::string(unity_bone_name(static_cast<HumanoidBone>(b)))));
  EXPECT_EQ(bvh.joints[0].name, "Hips");
  EXPECT_EQ(bvh.joints[0].channels.size(), 6u);

  for (std::size_t f = 0; f < poses.size(); ++f) {
    const auto expected = forward_kinematics(skeleton, poses[f]);
    const auto parsed = test::bvh_world_positions(bvh, f);
    for (std::size_t b = 0; b < kHumanoidBoneCount; ++b) {
      const auto bone = static_cast<HumanoidBone>(b);
      const auto& position = parsed.at(std::string(unity_bone_name(bone)));
      EXPECT_NEAR(position[0], expected[b].x * kCentimetresPerMetre, kToleranceCm)
          << "frame " << f << " " << vrm_bone_name(bone);
      EXPECT_NEAR(position[1], expected[b].y * kCentimetresPerMetre, kToleranceCm)
          << "frame " << f << " " << vrm_bone_name(bone);
      EXPECT_NEAR(position[2], expected[b].z * kCentimetresPerMetre, kToleranceCm)
          << "frame " << f << " " << vrm_bone_name(bone);
    }
  }
}

TEST(BvhWriter, FramesStreamInAndTheFileAppearsWhole) {
  TempFolder folder;
  const auto path = folder.path() / "live.bvh";
  std::ofstream(path) << "previous recording";
  BvhWriter writer(path, reference_skeleton(), 5.0);
  for (int frame = 0; frame < 1000; ++frame) writer.write_frame(HumanoidPose{});
  EXPECT_EQ(file_text(path), "previous recording");
  writer.close();

  const test::BvhFile bvh = read_bvh_file(path.string());
  EXPECT_EQ(bvh.frame_count, 1000u);
  EXPECT_EQ(bvh.frame_time, 0.2);
  EXPECT_EQ(folder_entries(folder.path()), std::set<std::string>{"live.bvh"});
}

TEST(BvhWriter, AnEmptyRecordingIsAValidFile) {
  TempFolder folder;
  BvhWriter writer(folder.path() / "empty.bvh", reference_skeleton(), 30.0);
  writer.close();
  const test::BvhFile bvh = read_bvh_file((folder.path() / "empty.bvh").string());
  EXPECT_EQ(bvh.frame_count, 0u);
  EXPECT_EQ(bvh.joints.size(), kHumanoidBoneCount);
}

TEST(BvhWriter, AWriterNeverClosedLeavesThePreviousFileAndNoTemporary) {
  TempFolder folder;
  const auto path = folder.path() / "motion.bvh";
  std::ofstream(path) << "previous";
  {
    BvhWriter writer(path, reference_skeleton(), 30.0);
    writer.write_frame(HumanoidPose{});
  }
  EXPECT_EQ(file_text(path), "previous");
  EXPECT_EQ(folder_entries(folder.path()), std::set<std::string>{"motion.bvh"});
}

TEST(BvhWriter, FailuresAreReportedNamingTheFileOrFrame) {
  TempFolder folder;
  const auto missing = folder.path() / "no-such-folder" / "motion.bvh";
  try {
    BvhWriter writer(missing, reference_skeleton(), 30.0);
    FAIL() << "wrote into a missing folder";
  } catch (const BvhWriteError& error) {
    EXPECT_NE(std::string(error.what()).find(missing.string()), std::string::npos) << error.what();
  }

  BvhWriter writer(folder.path() / "motion.bvh", reference_skeleton(), 30.0);
  writer.write_frame(HumanoidPose{});
  HumanoidPose bad;
  bad.rotations[index_of(HumanoidBone::leftHand)].x = std::nan("");
  try {
    writer.write_frame(bad);
    FAIL() << "wrote a NaN";
  } catch (const BvhWriteError& error) {
    EXPECT_NE(std::string(error.what()).find("frame 1"), std::string::npos) << error.what();
    EXPECT_NE(std::string(error.what()).find("leftHand"), std::string::npos) << error.what();
  }
  writer.close();
  EXPECT_EQ(read_bvh_file((folder.path() / "motion.bvh").string()).frame_count, 1u);

  for (double fps : {0.0, -5.0, std::nan(""), double(INFINITY)})
    EXPECT_THROW(BvhWriter(folder.path() / "x.bvh", reference_skeleton(), fps),
                 std::invalid_argument);
}

}  // namespace
}  // namespace orvane::avatar
