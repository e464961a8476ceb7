#include "orvane/avatar/vmc_bundle.h"

#include <algorithm>
#include <array>
#include <bit>
#include <optional>
#include <string>

namespace orvane::avatar {
namespace {

// "/VMC/Ext/OK" values.
constexpr std::int32_t kModelLoaded = 1;
constexpr std::int32_t kCalibrated = 3;
constexpr std::int32_t kNormalCalibrationMode = 0;

// VRM 0.x preset names of the VRM 1.0 presets, in Expression order. VRM 0.x has no preset for
// "surprised"; it goes under that name, as a custom clip would.
constexpr std::array<std::string_view, kExpressionCount> kVrm0Names = {
    "Joy",     "Angry",  "Sorrow",   "Fun",      "Surprised", "A",
    "I",       "U",      "E",        "O",        "Blink",     "Blink_L",
    "Blink_R", "LookUp", "LookDown", "LookLeft", "LookRight", "Neutral"};

// Appends OSC 1.0 bundle elements (big-endian numbers, strings padded to 4 bytes with zeros) to
// one bundle after another: a message that would take a bundle past the datagram limit starts
// the next one, so each bundle holds whole messages and fits one datagram.
class OscBundleBuilder {
 public:
  OscBundleBuilder(std::vector<std::byte>& bytes, std::vector<std::size_t>& bundle_ends)
      : bytes_(bytes), bundle_ends_(bundle_ends) {
    bytes_.clear();
    bundle_ends_.clear();
    header();
  }

  OscBundleBuilder& message(std::string_view address, std::string_view type_tags) {
    finish_message();
    size_at_ = bytes_.size();
    word(0);  // the element's size, filled in by finish_message
    string(address);
    string(type_tags);
    return *this;
  }
  OscBundleBuilder& int32(std::int32_t value) {
    word(static_cast<std::uint32_t>(value));
    return *this;
  }
  OscBundleBuilder& float32(double value) {
    word(std::bit_cast<std::uint32_t>(static_cast<float>(value)));
    return *this;
  }
  OscBundleBuilder& string(std::string_view text) {
    for (char c : text) bytes_.push_back(static_cast<std::byte>(c));
    const std::size_t zeros = 4 - text.size() % 4;
    bytes_.insert(bytes_.end(), zeros, std::byte{0});
    return *this;
  }

  // Ends the last message and the last bundle.
  void finish() {
    finish_message();
    bundle_ends_.push_back(bytes_.size());
  }

 private:
  void header() {
    bundle_start_ = bytes_.size();
    string("#bundle");
    word(0);  // time tag 1: "immediately"
    word(1);
  }

  void finish_message() {
    if (!size_at_) return;
    const std::size_t start = *size_at_;
    const std::size_t size = bytes_.size() - start - 4;
    for (int i = 0; i < 4; ++i)
      bytes_[start + i] = static_cast<std::byte>((size >> (24 - 8 * i)) & 0xFF);
    size_at_.reset();
    if (bytes_.size() - bundle_start_ <= kMaxVmcDatagramBytes ||
        start == bundle_start_ + kHeaderBytes)
      return;
    // The message moves behind a new bundle's header; within the capacity, so no allocation.
    bundle_ends_.push_back(start);
    const std::size_t end = bytes_.size();
    header();
    std::rotate(bytes_.begin() + static_cast<std::ptrdiff_t>(start),
                bytes_.begin() + static_cast<std::ptrdiff_t>(end), bytes_.end());
    bundle_start_ = start;
  }

  void word(std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
      bytes_.push_back(static_cast<std::byte>((value >> shift) & 0xFF));
  }

  static constexpr std::size_t kHeaderBytes = 16;  // "#bundle" and the time tag
  std::vector<std::byte>& bytes_;
  std::vector<std::size_t>& bundle_ends_;
  std::size_t bundle_start_ = 0;
  std::optional<std::size_t> size_at_;
};

void transform(OscBundleBuilder& bundle, std::string_view address, std::string_view name,
               const Vec3& position, const Quat& rotation) {
  bundle.message(address, ",sfffffff")
      .string(name)
      .float32(position.x)
      .float32(position.y)
      .float32(position.z)
      .float32(rotation.x)
      .float32(rotation.y)
      .float32(rotation.z)
      .float32(rotation.w);
}

Vec3 add(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

}  // namespace

std::string_view vmc_expression_name(Expression expression, ExpressionNames names) {
  return names == ExpressionNames::vrm0 ? kVrm0Names[index_of(expression)]
                                        : expression_name(expression);
}

Vec3 unity_position(const Vec3& position) { return {-position.x, position.y, position.z}; }

Quat unity_rotation(const Quat& rotation) {
  return {rotation.x, -rotation.y, -rotation.z, rotation.w};
}

std::span<const std::span<const std::byte>> VmcBundleWriter::write(const HumanoidPose& pose,
                                                                   const Skeleton& skeleton,
                                                                   double time_seconds,
                                                                   TrackingStatus status) {
  OscBundleBuilder bundle(bytes_, bundle_ends_);
  bundle.message("/VMC/Ext/OK", ",iiii")
      .int32(kModelLoaded)
      .int32(kCalibrated)
      .int32(kNormalCalibrationMode)
      .int32(static_cast<std::int32_t>(status));
  bundle.message("/VMC/Ext/T", ",f").float32(time_seconds);
  transform(bundle, "/VMC/Ext/Root/Pos", "root", Vec3{}, Quat{});
  for (std::size_t i = 0; i < kHumanoidBoneCount; ++i) {
    const auto bone = static_cast<HumanoidBone>(i);
    const Vec3 offset = bone == HumanoidBone::hips ? add(skeleton.offsets[i], pose.hips_position)
                                                   : skeleton.offsets[i];
    transform(bundle, "/VMC/Ext/Bone/Pos", unity_bone_name(bone), unity_position(offset),
              unity_rotation(pose.rotations[i]));
  }
  for (std::size_t i = 0; i < kExpressionCount; ++i)
    bundle.message("/VMC/Ext/Blend/Val", ",sf")
        .string(vmc_expression_name(static_cast<Expression>(i), names_))
        .float32(pose.expressions[i]);
  if (pose.has_blendshapes) {
    for (std::size_t i = 0; i < kBlendshapeCount; ++i)
      bundle.message("/VMC/Ext/Blend/Val", ",sf")
          .string(blendshape_name(i))
          .float32(pose.blendshapes[i]);
  }
  bundle.message("/VMC/Ext/Blend/Apply", ",");
  bundle.finish();
  datagrams_.clear();
  std::size_t start = 0;
  for (const std::size_t end : bundle_ends_) {
    datagrams_.push_back(std::span<const std::byte>(bytes_).subspan(start, end - start));
    start = end;
  }
  return datagrams_;
}

}  // namespace orvane::avatar
