// The viewer's default avatar (scripts/generate_mannequin_vrm.py) must stand on the solver's
// reference skeleton, or solved rotations would put its hands and feet elsewhere than the
// person's. The script runs as a real child process; its glTF JSON is read back here.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "child_process.h"
#include "orvane/avatar/humanoid.h"
#include "orvane/avatar/skeleton.h"

namespace orvane::avatar {
namespace {

using nlohmann::json;

constexpr double kOffsetTolerance_m = 1e-6;  // float32 node translations
constexpr auto kGeneratorTimeout = std::chrono::seconds(60);

// Reads just the first chunk, which holds all the node data this test needs; the binary chunk with
// the meshes is ignored.
json glb_json(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  const std::vector<char> data{std::istreambuf_iterator<char>(file), {}};
  constexpr std::size_t kHeaderBytes = 12;
  constexpr std::size_t kChunkHeaderBytes = 8;
  // The size test comes first, so both comparisons and the length read below stay inside the data.
  // The chunk's type follows its 4-byte length, hence offset 12 + 4 = 16.
  if (data.size() < kHeaderBytes + kChunkHeaderBytes || std::memcmp(data.data(), "glTF", 4) != 0 ||
      std::memcmp(data.data() + kHeaderBytes + 4, "JSON", 4) != 0) {
    throw std::runtime_error(path.string() + " is not a glTF binary starting with JSON");
  }
  std::uint32_t json_bytes = 0;
  // Takes the little-endian length in the host's byte order, so this needs a little-endian host.
  std::memcpy(&json_bytes, data.data() + kHeaderBytes, sizeof json_bytes);
  const char* text = data.data() + kHeaderBytes + kChunkHeaderBytes;
  return json::parse(text, text + json_bytes);
}

// Runs the generator, then walks the humanoid bones by index, comparing each bone's node
// translation with the reference offset of the same index and its glTF parent with the parent the
// solver assumes.
TEST(MannequinSkeleton, EveryHumanoidBoneSitsAtTheReferenceOffsetFromItsParent) {
  const auto folder = std::filesystem::path(::testing::TempDir()) / "avatar_mannequin_test";
  std::filesystem::create_directories(folder);
  const auto vrm = folder / "mannequin.vrm";
  test::ChildProcess generator(ORVANE_PYTHON3, {ORVANE_MANNEQUIN_SCRIPT, "--out", vrm.string()},
                               folder / "generator.log");
  // The folder may already hold a file from an earlier run, so a failed generator must stop the
  // test before anything is read.
  ASSERT_EQ(generator.wait_for_exit(kGeneratorTimeout), 0) << generator.output();

  const json gltf = glb_json(vrm);
  const json& nodes = gltf.at("nodes");
  const json& bones = gltf.at("extensions").at("VRMC_vrm").at("humanoid").at("humanBones");
  // glTF nodes list their children but not their parent, so the links are turned round here for
  // the lookups below.
  std::map<int, int> parent_of;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    for (const int child : nodes[i].value("children", std::vector<int>{})) {
      parent_of[child] = static_cast<int>(i);
    }
  }
  // Together with the lookup of every name in the loop, an equal count means the avatar has no
  // extra bones.
  ASSERT_EQ(bones.size(), kHumanoidBoneCount);
  const Skeleton reference = reference_skeleton();
  for (std::size_t i = 0; i < kHumanoidBoneCount; ++i) {
    const auto bone = static_cast<HumanoidBone>(i);
    const std::string name{vrm_bone_name(bone)};
    SCOPED_TRACE(name);
    ASSERT_TRUE(bones.contains(name));
    const int node = bones.at(name).at("node");
    const json& translation = nodes.at(node).at("translation");
    EXPECT_NEAR(translation[0].get<double>(), reference.offsets[i].x, kOffsetTolerance_m);
    EXPECT_NEAR(translation[1].get<double>(), reference.offsets[i].y, kOffsetTolerance_m);
    EXPECT_NEAR(translation[2].get<double>(), reference.offsets[i].z, kOffsetTolerance_m);
    // A rest rotation would turn the axes in which the children's translations are measured, so
    // equal offsets would no longer mean equal positions.
    EXPECT_FALSE(nodes.at(node).contains("rotation"));
    if (const auto parent = parent_bone(bone)) {
      // The parent bone's node must be the direct glTF parent; a helper node in between would fail
      // here, even one without a transform.
      EXPECT_EQ(parent_of.at(node), bones.at(std::string{vrm_bone_name(*parent)}).at("node"));
    } else {
      // The hips hang from an untransformed scene root: their offset is their height.
      const json& root = nodes.at(parent_of.at(node));
      EXPECT_FALSE(root.contains("translation") || root.contains("rotation") ||
                   root.contains("scale") || parent_of.contains(parent_of.at(node)));
    }
  }
}

}  // namespace
}  // namespace orvane::avatar
