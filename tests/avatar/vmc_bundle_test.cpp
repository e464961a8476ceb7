#include "orvane/avatar/vmc_bundle.h"
#include "osc_bundle_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace orvane::avatar {
namespace {

using test::OscBundleReader;
using test::OscElement;

// Unity's HumanBodyBones names, in HumanoidBone order.
const std::vector<std::string> kUnityBones = {"Hips",
                                              "Spine",
                                              "Chest",
                                              "UpperChest",
                                              "Neck",
                                              "Head",
                                              "LeftEye",
                                              "RightEye",
                                              "LeftShoulder",
                                              "LeftUpperArm",
                                              "LeftLowerArm",
                                              "LeftHand",
                                              "RightShoulder",
                                              "RightUpperArm",
                                              "RightLowerArm",
                                              "RightHand",
                                              "LeftUpperLeg",
                                              "LeftLowerLeg",
                                              "LeftFoot",
                                              "RightUpperLeg",
                                              "RightLowerLeg",
                                              "RightFoot",
                                              "LeftThumbProximal",
                                              "LeftThumbIntermediate",
                                              "LeftThumbDistal",
                                              "LeftIndexProximal",
                                              "LeftIndexIntermediate",
                                              "LeftIndexDistal",
                                              "LeftMiddleProximal",
                                              "LeftMiddleIntermediate",
                                              "LeftMiddleDistal",
                                              "LeftRingProximal",
                                              "LeftRingIntermediate",
                                              "LeftRingDistal",
                                              "LeftLittleProximal",
                                              "LeftLittleIntermediate",
                                              "LeftLittleDistal",
                                              "RightThumbProximal",
                                              "RightThumbIntermediate",
                                              "RightThumbDistal",
                                              "RightIndexProximal",
                                              "RightIndexIntermediate",
                                              "RightIndexDistal",
                                              "RightMiddleProximal",
                                              "RightMiddleIntermediate",
                                              "RightMiddleDistal",
                                              "RightRingProximal",
                                              "RightRingIntermediate",
                                              "RightRingDistal",
                                              "RightLittleProximal",
                                              "RightLittleIntermediate",
                                              "RightLittleDistal"};

// VRM 0.x blend shape presets, in Expression order.
const std::vector<std::string> kVrm0Expressions = {
    "Joy",     "Angry",  "Sorrow",   "Fun",      "Surprised", "A",
    "I",       "U",      "E",        "O",        "Blink",     "Blink_L",
    "Blink_R", "LookUp", "LookDown", "LookLeft", "LookRight", "Neutral"};

float number(const OscElement& element, std::size_t i) {
  return std::get<float>(element.values.at(i));
}
std::string name(const OscElement& element) { return std::get<std::string>(element.values.at(0)); }

// A frame's datagrams taken apart: each one bundle for immediate use within the datagram
// limit; their messages in sending order.
struct SentFrame {
  std::vector<OscElement> elements;
  std::vector<std::size_t> bundle_of;  // the datagram each element came in
  std::size_t datagrams = 0;
};

SentFrame read_frame(std::span<const std::span<const std::byte>> datagrams) {
  SentFrame frame;
  for (const auto datagram : datagrams) {
    EXPECT_LE(datagram.size(), 1500U) << "datagram " << frame.datagrams;
    OscBundleReader reader(datagram);
    const std::vector<OscElement> elements = reader.elements();
    EXPECT_EQ(reader.time_tag, 1U) << "sent for immediate use";
    EXPECT_FALSE(elements.empty()) << "datagram " << frame.datagrams;
    for (const OscElement& element : elements) {
      frame.elements.push_back(element);
      frame.bundle_of.push_back(frame.datagrams);
    }
    ++frame.datagrams;
  }
  return frame;
}

HumanoidPose sample_pose() {
  HumanoidPose pose;
  pose.hips_position = {0.1, -0.05, 0.2};
  pose.rotations[index_of(HumanoidBone::head)] = {0.1, 0.2, 0.3, std::sqrt(1.0 - 0.14)};
  pose.expressions[index_of(Expression::aa)] = 0.75F;
  pose.expressions[index_of(Expression::blinkLeft)] = 0.25F;
  pose.has_blendshapes = true;
  for (std::size_t i = 0; i < kBlendshapeCount; ++i) pose.blendshapes[i] = 0.01F * float(i);
  return pose;
}

TEST(VmcBundle, OneFrameIsTheVmcMessagesInOrder) {
  const Skeleton skeleton = reference_skeleton();
  const HumanoidPose pose = sample_pose();
  VmcBundleWriter writer;
  const std::vector<OscElement> elements =
      read_frame(writer.write(pose, skeleton, 12.5, TrackingStatus::ok)).elements;

  // OK, T, Root, 52 bones, 18 expressions, 52 blendshapes, Apply.
  ASSERT_EQ(elements.size(), 3 + kHumanoidBoneCount + kExpressionCount + kBlendshapeCount + 1);
  EXPECT_EQ(elements[0].address, "/VMC/Ext/OK");
  EXPECT_EQ(elements[0].type_tags, "iiii");
  EXPECT_EQ(elements[0].values, (std::vector<test::OscValue>{1, 3, 0, 1}));
  EXPECT_EQ(elements[1].address, "/VMC/Ext/T");
  EXPECT_EQ(elements[1].type_tags, "f");
  EXPECT_EQ(number(elements[1], 0), 12.5F);
  EXPECT_EQ(elements[2].address, "/VMC/Ext/Root/Pos");
  EXPECT_EQ(elements[2].type_tags, "sfffffff");
  EXPECT_EQ(name(elements[2]), "root");
  EXPECT_EQ(number(elements[2], 7), 1.0F);

  for (std::size_t i = 0; i < kHumanoidBoneCount; ++i) {
    const OscElement& bone = elements[3 + i];
    EXPECT_EQ(bone.address, "/VMC/Ext/Bone/Pos");
    EXPECT_EQ(bone.type_tags, "sfffffff");
    EXPECT_EQ(name(bone), kUnityBones[i]);
    if (i == index_of(HumanoidBone::hips)) continue;
    const Vec3& offset = skeleton.offsets[i];
    EXPECT_EQ(number(bone, 1), static_cast<float>(-offset.x)) << kUnityBones[i];
    EXPECT_EQ(number(bone, 2), static_cast<float>(offset.y)) << kUnityBones[i];
    EXPECT_EQ(number(bone, 3), static_cast<float>(offset.z)) << kUnityBones[i];
  }
  const OscElement& hips = elements[3 + index_of(HumanoidBone::hips)];
  const Vec3& hips_rest = skeleton.offsets[index_of(HumanoidBone::hips)];
  EXPECT_FLOAT_EQ(number(hips, 1), static_cast<float>(-(hips_rest.x + 0.1)));
  EXPECT_FLOAT_EQ(number(hips, 2), static_cast<float>(hips_rest.y - 0.05));
  EXPECT_FLOAT_EQ(number(hips, 3), static_cast<float>(hips_rest.z + 0.2));
  // Mirroring X keeps a rotation's x and w and turns the signs of y and z.
  const OscElement& head = elements[3 + index_of(HumanoidBone::head)];
  EXPECT_FLOAT_EQ(number(head, 4), 0.1F);
  EXPECT_FLOAT_EQ(number(head, 5), -0.2F);
  EXPECT_FLOAT_EQ(number(head, 6), -0.3F);
  EXPECT_FLOAT_EQ(number(head, 7), static_cast<float>(std::sqrt(1.0 - 0.14)));

  for (std::size_t i = 0; i < kExpressionCount; ++i) {
    const OscElement& blend = elements[3 + kHumanoidBoneCount + i];
    EXPECT_EQ(blend.address, "/VMC/Ext/Blend/Val");
    EXPECT_EQ(blend.type_tags, "sf");
    EXPECT_EQ(name(blend), kVrm0Expressions[i]);
    EXPECT_EQ(number(blend, 1), pose.expressions[i]);
  }
  for (std::size_t i = 0; i < kBlendshapeCount; ++i) {
    const OscElement& blend = elements[3 + kHumanoidBoneCount + kExpressionCount + i];
    EXPECT_EQ(blend.address, "/VMC/Ext/Blend/Val");
    EXPECT_EQ(name(blend), blendshape_name(i));
    EXPECT_EQ(number(blend, 1), pose.blendshapes[i]);
  }
  EXPECT_EQ(name(elements[3 + kHumanoidBoneCount + kExpressionCount + 1]), "browDownLeft");
  EXPECT_EQ(elements.back().address, "/VMC/Ext/Blend/Apply");
  EXPECT_EQ(elements.back().type_tags, "");
}

TEST(VmcBundle, LeavesOutBlendshapesItHasNotAndCanUseVrm1Names) {
  HumanoidPose pose = sample_pose();
  pose.has_blendshapes = false;
  VmcBundleWriter writer(ExpressionNames::vrm1);
  const std::vector<OscElement> elements =
      read_frame(writer.write(pose, reference_skeleton(), 0.0, TrackingStatus::bad)).elements;
  ASSERT_EQ(elements.size(), 3 + kHumanoidBoneCount + kExpressionCount + 1);
  EXPECT_EQ(std::get<std::int32_t>(elements[0].values.at(3)), 0) << "tracking status: bad";
  EXPECT_EQ(name(elements[3 + kHumanoidBoneCount + index_of(Expression::aa)]), "aa");
  EXPECT_EQ(name(elements[3 + kHumanoidBoneCount + index_of(Expression::blinkLeft)]), "blinkLeft");
}

// A frame of about 7,600 bytes goes out in bundles of whole messages, each within 1,500 bytes
// and filled as far as the next message allows: status, time and root open the first, Apply
// closes the last, and every bone and name comes exactly once.
TEST(VmcBundle, SplitsAFrameIntoFullDatagramsOfWholeMessages) {
  struct Case {
    const char* name;
    bool blendshapes;
    std::size_t at_least_datagrams;
  };
  for (const Case& c : {Case{"with blendshapes", true, 6}, Case{"without", false, 4}}) {
    SCOPED_TRACE(c.name);
    HumanoidPose pose = sample_pose();
    pose.has_blendshapes = c.blendshapes;
    VmcBundleWriter writer;
    const auto datagrams = writer.write(pose, reference_skeleton(), 1.0, TrackingStatus::ok);
    const SentFrame frame = read_frame(datagrams);
    ASSERT_GE(frame.datagrams, c.at_least_datagrams);
    // Full: the next datagram's first message would not have fitted in the one before.
    for (std::size_t d = 0; d + 1 < datagrams.size(); ++d) {
      const auto next = datagrams[d + 1];
      std::size_t first_message_bytes = 4;  // its size word, after the 16-byte bundle header
      for (std::size_t i = 16; i < 20; ++i)
        first_message_bytes += std::to_integer<std::size_t>(next[i]) << (8 * (19 - i));
      EXPECT_GT(datagrams[d].size() + first_message_bytes, 1500U) << "datagram " << d;
    }
    ASSERT_GE(frame.elements.size(), 3U);
    EXPECT_EQ(frame.elements[0].address, "/VMC/Ext/OK");
    EXPECT_EQ(frame.elements[1].address, "/VMC/Ext/T");
    EXPECT_EQ(frame.elements[2].address, "/VMC/Ext/Root/Pos");
    EXPECT_EQ(frame.bundle_of[2], 0U);
    EXPECT_EQ(frame.elements.back().address, "/VMC/Ext/Blend/Apply");
    std::map<std::string, int> bones;
    std::map<std::string, int> blends;
    std::size_t last_blend = 0;
    for (std::size_t i = 0; i < frame.elements.size(); ++i) {
      const OscElement& element = frame.elements[i];
      if (element.address == "/VMC/Ext/Bone/Pos") ++bones[name(element)];
      if (element.address == "/VMC/Ext/Blend/Val") {
        ++blends[name(element)];
        last_blend = i;
      }
    }
    EXPECT_EQ(last_blend + 2, frame.elements.size()) << "Apply right after the last Blend/Val";
    EXPECT_EQ(bones.size(), kHumanoidBoneCount);
    for (const std::string& bone : kUnityBones) EXPECT_EQ(bones[bone], 1) << bone;
    for (const std::string& expression : kVrm0Expressions)
      EXPECT_EQ(blends[expression], 1) << expression;
    EXPECT_EQ(blends.size(), kExpressionCount + (c.blendshapes ? kBlendshapeCount : 0));
  }
}

// The mirrored rotation, applied to the mirrored vector, gives the mirrored result.
TEST(VmcBundle, UnityRotationIsTheMirrorImageOfTheGltfOne) {
  const Quat q{0.1, 0.2, 0.3, std::sqrt(1.0 - 0.14)};
  auto rotate = [](const Quat& r, const Vec3& v) {
    // v' = v + 2w(u x v) + 2u x (u x v), u = (x, y, z)
    const Vec3 u{r.x, r.y, r.z};
    auto cross = [](const Vec3& a, const Vec3& b) {
      return Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    };
    const Vec3 t = cross(u, v);
    const Vec3 tt = cross(u, t);
    return Vec3{v.x + 2 * (r.w * t.x + tt.x), v.y + 2 * (r.w * t.y + tt.y),
                v.z + 2 * (r.w * t.z + tt.z)};
  };
  const Vec3 v{0.3, -0.7, 0.5};
  const Vec3 expected = unity_position(rotate(q, v));
  const Vec3 actual = rotate(unity_rotation(q), unity_position(v));
  EXPECT_NEAR(actual.x, expected.x, 1e-12);
  EXPECT_NEAR(actual.y, expected.y, 1e-12);
  EXPECT_NEAR(actual.z, expected.z, 1e-12);
}

}  // namespace
}  // namespace orvane::avatar
