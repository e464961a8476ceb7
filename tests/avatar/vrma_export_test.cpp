// VRM Animation files: orvane-export on a processed clip read back with the tests' own GLB
// reader, and the writer's refusals.

#include "export_tool_run.h"
#include "glb_reader.h"
#include "orvane/avatar/skeleton.h"
#include "orvane/avatar/solver.h"
#include "orvane/avatar/vrma_writer.h"
#include "orvane/projects/project_data.h"
#include "orvane/projects/project_folder.h"
#include "temporary_folder.h"
#include "test_paths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <numbers>
#include <set>

namespace orvane::avatar {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using orvane::test::TempFolder;
using namespace export_test;

constexpr double kMaxAngleDeg = 0.01;  // float storage only
constexpr double kMaxMetres = 1e-5;

double angle_deg(const Quat& a, const Quat& b) {
  const double d = std::abs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w) /
                   std::sqrt((a.x * a.x + a.y * a.y + a.z * a.z + a.w * a.w) *
                             (b.x * b.x + b.y * b.y + b.z * b.z + b.w * b.w));
  return 2.0 * std::acos(std::min(1.0, d)) * 180.0 / std::numbers::pi;
}

// Where a rotation turns the +Z axis: the direction a turned eye looks.
Vec3 forward(const Quat& q) {
  return {2.0 * (q.x * q.z + q.w * q.y), 2.0 * (q.y * q.z - q.w * q.x),
          1.0 - 2.0 * (q.x * q.x + q.y * q.y)};
}

Quat quat_at(const std::vector<float>& values, std::size_t frame) {
  return {values[4 * frame], values[4 * frame + 1], values[4 * frame + 2], values[4 * frame + 3]};
}

// The channels of the first animation by target node and path, each checked against its sampler.
std::map<std::pair<std::size_t, std::string>, std::size_t> checked_channels(
    const test::GlbFile& glb, std::size_t frames) {
  const json& animation = glb.json.at("animations").at(0);
  std::map<std::pair<std::size_t, std::string>, std::size_t> outputs;
  std::set<std::size_t> inputs;
  for (const json& channel : animation.at("channels")) {
    const json& sampler = animation.at("samplers").at(channel.at("sampler").get<std::size_t>());
    EXPECT_EQ(sampler.at("interpolation"), "LINEAR");
    inputs.insert(sampler.at("input").get<std::size_t>());
    const std::string path = channel.at("target").at("path");
    const std::size_t output = sampler.at("output");
    const json& accessor = glb.json.at("accessors").at(output);
    EXPECT_EQ(accessor.at("count"), frames) << "accessor " << output;
    EXPECT_EQ(accessor.at("type"), path == "rotation" ? "VEC4" : "VEC3") << "accessor " << output;
    const bool added =
        outputs.emplace(std::pair{channel.at("target").at("node").get<std::size_t>(), path}, output)
            .second;
    EXPECT_TRUE(added) << "two channels for one node and path";
  }
  EXPECT_EQ(inputs.size(), 1u) << "one time line for every channel";
  return outputs;
}

TEST(VrmaExport, AProcessedClipBecomesAnAnimationOfTheSolversPoses) {
  ORVANE_REQUIRE_TESTDATA();
  for (const char* model :
       {"pose_landmarker_heavy.task", "hand_landmarker.task", "face_landmarker.task"})
    ORVANE_REQUIRE_MODEL(model);
  TempFolder scratch;
  const fs::path project = scratch.path() / "project";
  constexpr std::size_t kFrames = 10;
  constexpr double kFps = 5.0;
  const ToolRun processed = process_squats(scratch.path(), kFrames, project);
  ASSERT_EQ(processed.exit_status, 0) << processed.output;
  const fs::path out = scratch.path() / "squats.vrma";
  // The live filter, frame by frame as the solver below gives it.
  const ToolRun exported = run_tool(
      "orvane-export", quoted(project) + " " + quoted(out) + " --smoothing live", scratch.path());
  ASSERT_EQ(exported.exit_status, 0) << exported.output;

  test::GlbFile glb;
  ASSERT_NO_THROW(glb = test::read_glb(out));
  const json& nodes = glb.json.at("nodes");
  EXPECT_EQ(glb.json.at("asset").at("version"), "2.0");
  EXPECT_EQ(glb.json.at("extensionsUsed"), json::array({"VRMC_vrm_animation"}));
  const json& extension = glb.json.at("extensions").at("VRMC_vrm_animation");
  EXPECT_EQ(extension.at("specVersion"), "1.0");

  // Every bone but the eyes has its own node, placed as the solver's skeleton has it at rest.
  const auto records = projects::read_project_data_file(projects::data_file_path(project));
  const auto frames = frames_as_played(records, kFps);
  const Skeleton skeleton = measure_skeleton(frames);
  const json& human_bones = extension.at("humanoid").at("humanBones");
  std::map<HumanoidBone, std::size_t> node_of;
  for (std::size_t b = 0; b < kHumanoidBoneCount; ++b) {
    const auto bone = static_cast<HumanoidBone>(b);
    const std::string name(vrm_bone_name(bone));
    if (bone == HumanoidBone::leftEye || bone == HumanoidBone::rightEye) {
      EXPECT_FALSE(human_bones.contains(name)) << name << " goes as the gaze";
      continue;
    }
    ASSERT_TRUE(human_bones.contains(name)) << name;
    node_of[bone] = human_bones.at(name).at("node").get<std::size_t>();
  }
  EXPECT_EQ(human_bones.size(), node_of.size());
  std::map<std::size_t, std::size_t> parent_of_node;
  for (std::size_t n = 0; n < nodes.size(); ++n)
    for (const json& child : nodes[n].value("children", json::array()))
      EXPECT_TRUE(parent_of_node.emplace(child.get<std::size_t>(), n).second) << "node " << child;
  for (const auto& [bone, node] : node_of) {
    const json& n = nodes.at(node);
    EXPECT_FALSE(n.contains("rotation") || n.contains("scale") || n.contains("matrix"))
        << vrm_bone_name(bone) << ": the rest pose is the T-pose";
    const Vec3& offset = skeleton.offsets[index_of(bone)];
    const std::vector<double> translation = n.at("translation");
    EXPECT_NEAR(translation.at(0), offset.x, 1e-9) << vrm_bone_name(bone);
    EXPECT_NEAR(translation.at(1), offset.y, 1e-9) << vrm_bone_name(bone);
    EXPECT_NEAR(translation.at(2), offset.z, 1e-9) << vrm_bone_name(bone);
    if (auto parent = parent_bone(bone))
      EXPECT_EQ(parent_of_node.at(node), node_of.at(*parent)) << vrm_bone_name(bone);
    else
      EXPECT_FALSE(parent_of_node.contains(node)) << "hips is a root";
  }
  const json& roots = glb.json.at("scenes").at(glb.json.at("scene").get<std::size_t>()).at("nodes");
  EXPECT_NE(std::find(roots.begin(), roots.end(), node_of.at(HumanoidBone::hips)), roots.end());

  // The frame times: one per frame, from 0 at the clip's rate.
  const auto channels = checked_channels(glb, kFrames);
  const json& animation = glb.json.at("animations").at(0);
  const std::size_t times_accessor = animation.at("samplers").at(0).at("input");
  const std::vector<float> times = test::accessor_floats(glb, times_accessor);
  ASSERT_EQ(times.size(), kFrames);
  for (std::size_t f = 0; f < kFrames; ++f) {
    EXPECT_NEAR(times[f], static_cast<double>(f) / kFps, 1e-6);
    if (f > 0) EXPECT_GT(times[f], times[f - 1]);
  }
  // Bounds as the floats they stand for.
  const json& times_bounds = glb.json.at("accessors").at(times_accessor);
  EXPECT_EQ(times_bounds.at("min").at(0).get<float>(), times.front());
  EXPECT_EQ(times_bounds.at("max").at(0).get<float>(), times.back());
  // The expressions: the presets but the four the gaze replaces.
  const json& presets = extension.at("expressions").at("preset");
  std::map<Expression, std::size_t> expression_node;
  for (std::size_t e = 0; e < kExpressionCount; ++e) {
    const auto expression = static_cast<Expression>(e);
    const std::string name(expression_name(expression));
    if (name.starts_with("look")) {
      EXPECT_FALSE(presets.contains(name)) << name;
    } else {
      ASSERT_TRUE(presets.contains(name)) << name;
      expression_node[expression] = presets.at(name).at("node");
    }
  }
  const std::size_t gaze_node = extension.at("lookAt").at("node");

  // Nothing else is animated: a rotation per bone, a translation for the hips, for each
  // expression and nothing more, the gaze's rotation.
  EXPECT_EQ(channels.size(), node_of.size() + 1 + expression_node.size() + 1);

  // The values are the solver's, frame by frame.
  HumanoidSolver solver;
  solver.set_skeleton(skeleton);
  std::map<std::pair<std::size_t, std::string>, std::vector<float>> values;
  for (const auto& [target, accessor] : channels)
    values[target] = test::accessor_floats(glb, accessor);
  for (std::size_t f = 0; f < kFrames; ++f) {
    const HumanoidPose pose = solver.solve(frames[f]);
    for (const auto& [bone, node] : node_of)
      EXPECT_LT(
          angle_deg(quat_at(values.at({node, "rotation"}), f), pose.rotations[index_of(bone)]),
          kMaxAngleDeg)
          << "frame " << f << " " << vrm_bone_name(bone);
    const auto& hips = values.at({node_of.at(HumanoidBone::hips), "translation"});
    const Vec3& rest = skeleton.offsets[index_of(HumanoidBone::hips)];
    EXPECT_NEAR(hips[3 * f], rest.x + pose.hips_position.x, kMaxMetres) << "frame " << f;
    EXPECT_NEAR(hips[3 * f + 1], rest.y + pose.hips_position.y, kMaxMetres) << "frame " << f;
    EXPECT_NEAR(hips[3 * f + 2], rest.z + pose.hips_position.z, kMaxMetres) << "frame " << f;
    for (const auto& [expression, node] : expression_node)
      EXPECT_FLOAT_EQ(values.at({node, "translation"})[3 * f],
                      pose.expressions[index_of(expression)])
          << "frame " << f << " " << expression_name(expression);
    // The gaze looks along the mean of the eyes' yaw and pitch.
    const Vec3 left = forward(pose.rotations[index_of(HumanoidBone::leftEye)]);
    const Vec3 right = forward(pose.rotations[index_of(HumanoidBone::rightEye)]);
    const double yaw = 0.5 * (std::atan2(left.x, left.z) + std::atan2(right.x, right.z));
    const double pitch = 0.5 * (std::asin(-left.y) + std::asin(-right.y));
    const Vec3 gaze = forward(quat_at(values.at({gaze_node, "rotation"}), f));
    EXPECT_NEAR(std::atan2(gaze.x, gaze.z), yaw, 1e-5) << "frame " << f;
    EXPECT_NEAR(std::asin(-gaze.y), pitch, 1e-5) << "frame " << f;
  }
}

HumanoidPose turned_pose(double angle_rad) {
  HumanoidPose pose;
  pose.rotations[index_of(HumanoidBone::leftUpperArm)] = {0.0, 0.0, std::sin(angle_rad / 2),
                                                          std::cos(angle_rad / 2)};
  return pose;
}

TEST(VrmaWriter, AFrameWithANonFiniteValueIsRefusedByNumberAndLeftOut) {
  TempFolder scratch;
  const fs::path out = scratch.path() / "out.vrma";
  VrmaWriter writer(out, reference_skeleton(), 30.0);
  writer.write_frame(turned_pose(0.1));
  HumanoidPose broken = turned_pose(0.2);
  broken.rotations[index_of(HumanoidBone::leftFoot)].w = std::numeric_limits<double>::quiet_NaN();
  try {
    writer.write_frame(broken);
    FAIL() << "a NaN rotation was written";
  } catch (const VrmaWriteError& error) {
    EXPECT_NE(std::string(error.what()).find("frame 1: the rotation of leftFoot"),
              std::string::npos)
        << error.what();
  }
  EXPECT_FALSE(fs::exists(out)) << "the file appears only when closed";
  writer.write_frame(turned_pose(0.3));
  writer.close();
  const test::GlbFile glb = test::read_glb(out);
  EXPECT_EQ(glb.json.at("accessors").at(0).at("count"), 2);
}

// Keys on opposite sides of the quaternion sphere would make a player that interpolates
// component-wise turn the long way; the writer keeps each key on its predecessor's side.
TEST(VrmaWriter, ConsecutiveKeysLieOnTheSameSideOfTheQuaternionSphere) {
  TempFolder scratch;
  const fs::path out = scratch.path() / "out.vrma";
  VrmaWriter writer(out, reference_skeleton(), 30.0);
  HumanoidPose flipped = turned_pose(0.2);
  Quat& q = flipped.rotations[index_of(HumanoidBone::leftUpperArm)];
  q = {-q.x, -q.y, -q.z, -q.w};
  writer.write_frame(turned_pose(0.1));
  writer.write_frame(flipped);
  writer.close();
  const test::GlbFile glb = test::read_glb(out);
  const std::size_t node = glb.json.at("extensions")
                               .at("VRMC_vrm_animation")
                               .at("humanoid")
                               .at("humanBones")
                               .at("leftUpperArm")
                               .at("node");
  const auto channels = checked_channels(glb, 2);
  const auto values = test::accessor_floats(glb, channels.at({node, "rotation"}));
  const Quat a = quat_at(values, 0);
  const Quat b = quat_at(values, 1);
  EXPECT_GT(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w, 0.0);
  EXPECT_NEAR(angle_deg(a, b), 0.1 * 180.0 / std::numbers::pi, 1e-4);
}

}  // namespace
}  // namespace orvane::avatar
