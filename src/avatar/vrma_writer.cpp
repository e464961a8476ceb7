#include "orvane/avatar/vrma_writer.h"

#include "rotation_math.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace orvane::avatar {
namespace {

using detail::axis_angle;
using detail::dot;
using detail::negated;
using detail::operator*;
using detail::normalized;

constexpr int kTemporaryNameTries = 100;
constexpr std::uint32_t kGlbMagic = 0x46546C67;  // "glTF"
constexpr std::uint32_t kGlbVersion = 2;
constexpr std::uint32_t kJsonChunk = 0x4E4F534A;  // "JSON"
constexpr std::uint32_t kBinChunk = 0x004E4942;   // "BIN\0"
constexpr int kFloatComponentType = 5126;

// The animated values in file order: the frame times, one rotation per bone, the hips'
// translation, one weight per expression (as a translation's x), the gaze's rotation.
struct TrackLayout {
  std::size_t bones = vrma_bones().size();
  std::size_t expressions = vrma_expressions().size();
  std::size_t times() const { return 0; }
  std::size_t bone(std::size_t i) const { return 1 + i; }
  std::size_t hips() const { return 1 + bones; }
  std::size_t expression(std::size_t i) const { return 2 + bones + i; }
  std::size_t look_at() const { return 2 + bones + expressions; }
  std::size_t count() const { return 3 + bones + expressions; }
};

std::size_t components(const TrackLayout& layout, std::size_t track) {
  if (track == layout.times()) return 1;
  if (track == layout.look_at() || track < layout.hips()) return 4;
  return 3;
}

void append_number(std::string& out, double value) {
  char text[64];
  const auto end = std::to_chars(text, text + sizeof text, value);
  out.append(text, end.ptr);
}

void append_number(std::string& out, float value) {
  char text[64];
  const auto end = std::to_chars(text, text + sizeof text, value);
  out.append(text, end.ptr);
}

void append_vec(std::string& out, const Vec3& v) {
  out += '[';
  append_number(out, v.x);
  out += ',';
  append_number(out, v.y);
  out += ',';
  append_number(out, v.z);
  out += ']';
}

// Yaw about Y and pitch about X of a rotation Ry(yaw) * Rx(pitch), as the gaze is written.
struct YawPitch {
  double yaw = 0.0;
  double pitch = 0.0;
};

YawPitch yaw_pitch(Quat q) {
  q = normalized(q);
  const double m13 = 2.0 * (q.x * q.z + q.w * q.y);
  const double m23 = 2.0 * (q.y * q.z - q.w * q.x);
  const double m33 = 1.0 - 2.0 * (q.x * q.x + q.y * q.y);
  return {std::atan2(m13, m33), std::asin(std::clamp(-m23, -1.0, 1.0))};
}

// The gaze both eyes share: their mean yaw and pitch, relative to the head.
Quat gaze(const HumanoidPose& pose) {
  const YawPitch left = yaw_pitch(pose.rotations[index_of(HumanoidBone::leftEye)]);
  const YawPitch right = yaw_pitch(pose.rotations[index_of(HumanoidBone::rightEye)]);
  return axis_angle({0.0, 1.0, 0.0}, 0.5 * (left.yaw + right.yaw)) *
         axis_angle({1.0, 0.0, 0.0}, 0.5 * (left.pitch + right.pitch));
}

bool finite(const Vec3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool finite(const Quat& q) {
  return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w) &&
         (q.x != 0 || q.y != 0 || q.z != 0 || q.w != 0);
}

// Consecutive keys on the same side of the quaternion sphere, so that players interpolating
// without taking the short way still turn the short way.
void append_rotation(std::vector<float>& track, Quat q) {
  q = normalized(q);
  if (track.size() >= 4) {
    const std::size_t last = track.size() - 4;
    const Quat previous{track[last], track[last + 1], track[last + 2], track[last + 3]};
    if (dot(previous, q) < 0) q = negated(q);
  }
  track.insert(track.end(), {static_cast<float>(q.x), static_cast<float>(q.y),
                             static_cast<float>(q.z), static_cast<float>(q.w)});
}

std::string document_json(const Skeleton& skeleton, const std::vector<std::vector<float>>& tracks,
                          std::size_t frames) {
  const TrackLayout layout;
  const auto& bones = vrma_bones();
  const auto& expressions = vrma_expressions();
  std::array<int, kHumanoidBoneCount> node_of{};
  node_of.fill(-1);
  for (std::size_t i = 0; i < bones.size(); ++i) node_of[index_of(bones[i])] = static_cast<int>(i);
  const std::size_t first_expression_node = bones.size();
  const std::size_t look_at_node = bones.size() + expressions.size();

  std::string json = R"({"asset":{"version":"2.0","generator":"Orvane"},)";
  json += R"("extensionsUsed":["VRMC_vrm_animation"],"scene":0,"scenes":[{"nodes":[)";
  json += std::to_string(node_of[index_of(HumanoidBone::hips)]);
  for (std::size_t i = first_expression_node; i <= look_at_node; ++i)
    json += "," + std::to_string(i);
  json += R"(]}],"nodes":[)";
  for (std::size_t i = 0; i < bones.size(); ++i) {
    const HumanoidBone bone = bones[i];
    json += R"({"name":")" + std::string(vrm_bone_name(bone)) + R"(","translation":)";
    append_vec(json, skeleton.offsets[index_of(bone)]);
    std::string children;
    for (HumanoidBone child : bones)
      if (parent_bone(child) == bone)
        children += (children.empty() ? "" : ",") + std::to_string(node_of[index_of(child)]);
    if (!children.empty()) json += R"(,"children":[)" + children + "]";
    json += "},";
  }
  for (Expression expression : expressions)
    json += R"({"name":"expression_)" + std::string(expression_name(expression)) + R"("},)";
  json += R"({"name":"lookAt"}],)";

  // One buffer view per accessor, one after the other in the binary chunk.
  std::string views = R"("bufferViews":[)";
  std::string accessors = R"("accessors":[)";
  std::size_t offset = 0;
  for (std::size_t t = 0; t < tracks.size(); ++t) {
    const std::size_t bytes = tracks[t].size() * sizeof(float);
    const std::size_t n = components(layout, t);
    if (t > 0) {
      views += ',';
      accessors += ',';
    }
    views += R"({"buffer":0,"byteOffset":)" + std::to_string(offset) + R"(,"byteLength":)" +
             std::to_string(bytes) + "}";
    accessors += R"({"bufferView":)" + std::to_string(t) + R"(,"componentType":)" +
                 std::to_string(kFloatComponentType) + R"(,"count":)" + std::to_string(frames) +
                 R"(,"type":")" +
                 (n == 1   ? "SCALAR"
                  : n == 3 ? "VEC3"
                           : "VEC4") +
                 "\"";
    if (t == layout.times()) {
      accessors += R"(,"min":[)";
      append_number(accessors, tracks[t].front());
      accessors += R"(],"max":[)";
      append_number(accessors, tracks[t].back());
      accessors += "]";
    }
    accessors += "}";
    offset += bytes;
  }
  json += views + "]," + accessors + "],";
  json += R"("buffers":[{"byteLength":)" + std::to_string(offset) + "}],";

  std::string channels;
  std::string samplers;
  auto animate = [&](std::size_t track, std::size_t node, const char* path) {
    const std::string sampler = std::to_string(track - 1);
    channels += std::string(channels.empty() ? "" : ",") + R"({"sampler":)" + sampler +
                R"(,"target":{"node":)" + std::to_string(node) + R"(,"path":")" + path + "\"}}";
    samplers += std::string(samplers.empty() ? "" : ",") + R"({"input":0,"output":)" +
                std::to_string(track) + R"(,"interpolation":"LINEAR"})";
  };
  for (std::size_t i = 0; i < bones.size(); ++i) animate(layout.bone(i), i, "rotation");
  animate(layout.hips(), node_of[index_of(HumanoidBone::hips)], "translation");
  for (std::size_t i = 0; i < expressions.size(); ++i)
    animate(layout.expression(i), first_expression_node + i, "translation");
  animate(layout.look_at(), look_at_node, "rotation");
  json += R"("animations":[{"name":"motion","channels":[)" + channels + R"(],"samplers":[)" +
          samplers + "]}],";

  json += R"("extensions":{"VRMC_vrm_animation":{"specVersion":"1.0","humanoid":{"humanBones":{)";
  for (std::size_t i = 0; i < bones.size(); ++i)
    json += std::string(i ? "," : "") + "\"" + std::string(vrm_bone_name(bones[i])) +
            R"(":{"node":)" + std::to_string(i) + "}";
  json += R"(}},"expressions":{"preset":{)";
  for (std::size_t i = 0; i < expressions.size(); ++i)
    json += std::string(i ? "," : "") + "\"" + std::string(expression_name(expressions[i])) +
            R"(":{"node":)" + std::to_string(first_expression_node + i) + "}";
  // The gaze starts between the eyes.
  const Vec3& left_eye = skeleton.offsets[index_of(HumanoidBone::leftEye)];
  const Vec3& right_eye = skeleton.offsets[index_of(HumanoidBone::rightEye)];
  json += R"(}},"lookAt":{"node":)" + std::to_string(look_at_node) + R"(,"offsetFromHeadBone":)";
  append_vec(json, detail::midpoint(left_eye, right_eye));
  json += "}}}}";
  return json;
}

void append_u32(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
}

std::string glb(std::string json, const std::vector<std::vector<float>>& tracks) {
  while (json.size() % 4 != 0) json += ' ';
  std::size_t bin_size = 0;
  for (const auto& track : tracks) bin_size += track.size() * sizeof(float);
  const std::size_t total = 12 + 8 + json.size() + 8 + bin_size;
  std::string out;
  out.reserve(total);
  append_u32(out, kGlbMagic);
  append_u32(out, kGlbVersion);
  append_u32(out, static_cast<std::uint32_t>(total));
  append_u32(out, static_cast<std::uint32_t>(json.size()));
  append_u32(out, kJsonChunk);
  out += json;
  append_u32(out, static_cast<std::uint32_t>(bin_size));  // floats keep it a multiple of 4
  append_u32(out, kBinChunk);
  for (const auto& track : tracks)
    for (float value : track) append_u32(out, std::bit_cast<std::uint32_t>(value));
  return out;
}

// Makes the rename itself durable; a folder that cannot be synced is no reason to fail.
void sync_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Writes `bytes` beside `path` as "<name>.tmp-<pid>-<n>", then renames it to `path`.
void replace_file(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::path temporary;
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    temporary = path;
    temporary += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && (errno != EEXIST || attempt + 1 == kTemporaryNameTries))
      throw VrmaWriteError("cannot create " + temporary.string() + " for " + path.string() + ": " +
                           std::strerror(errno));
  }
  auto fail = [&](const char* what, int error) {
    ::close(fd);
    ::unlink(temporary.c_str());
    throw VrmaWriteError(std::string(what) + " " + temporary.string() + " (for " + path.string() +
                         "): " + std::strerror(error));
  };
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0) {
      if (errno == EINTR) continue;
      fail("cannot write", errno);
    }
    done += static_cast<std::size_t>(written);
  }
  if (::fsync(fd) != 0) fail("cannot sync", errno);
  if (::close(fd) != 0 || ::rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    throw VrmaWriteError("cannot write " + path.string() + " from " + temporary.string() + ": " +
                         std::strerror(error));
  }
  sync_folder(path.parent_path());
}

}  // namespace

const std::vector<HumanoidBone>& vrma_bones() {
  static const std::vector<HumanoidBone> bones = [] {
    std::vector<HumanoidBone> result;
    for (std::size_t i = 0; i < kHumanoidBoneCount; ++i) {
      const auto bone = static_cast<HumanoidBone>(i);
      if (bone != HumanoidBone::leftEye && bone != HumanoidBone::rightEye) result.push_back(bone);
    }
    return result;
  }();
  return bones;
}

const std::vector<Expression>& vrma_expressions() {
  static const std::vector<Expression> expressions = [] {
    std::vector<Expression> result;
    for (std::size_t i = 0; i < kExpressionCount; ++i) {
      const auto expression = static_cast<Expression>(i);
      if (expression != Expression::lookUp && expression != Expression::lookDown &&
          expression != Expression::lookLeft && expression != Expression::lookRight)
        result.push_back(expression);
    }
    return result;
  }();
  return expressions;
}

VrmaWriter::VrmaWriter(std::filesystem::path path, const Skeleton& skeleton, double fps)
    : path_(std::move(path)), skeleton_(skeleton), fps_(fps), tracks_(TrackLayout{}.count()) {
  if (!(fps > 0) || !std::isfinite(fps))
    throw std::invalid_argument("VRM Animation frame rate must be a positive number, got " +
                                std::to_string(fps));
}

void VrmaWriter::write_frame(const HumanoidPose& pose) {
  const std::string frame_name = "frame " + std::to_string(frame_count_);
  if (closed_) throw VrmaWriteError(path_.string() + ": " + frame_name + " after close");
  const Vec3& rest = skeleton_.offsets[index_of(HumanoidBone::hips)];
  const Vec3 hips = {rest.x + pose.hips_position.x, rest.y + pose.hips_position.y,
                     rest.z + pose.hips_position.z};
  if (!finite(hips))
    throw VrmaWriteError(path_.string() + ": " + frame_name + ": the hips position is not finite");
  for (std::size_t b = 0; b < kHumanoidBoneCount; ++b)
    if (!finite(pose.rotations[b]))
      throw VrmaWriteError(path_.string() + ": " + frame_name + ": the rotation of " +
                           std::string(vrm_bone_name(static_cast<HumanoidBone>(b))) +
                           " is not a finite rotation");
  for (Expression expression : vrma_expressions())
    if (!std::isfinite(pose.expressions[index_of(expression)]))
      throw VrmaWriteError(path_.string() + ": " + frame_name + ": the weight of " +
                           std::string(expression_name(expression)) + " is not finite");

  const TrackLayout layout;
  tracks_[layout.times()].push_back(static_cast<float>(static_cast<double>(frame_count_) / fps_));
  const auto& bones = vrma_bones();
  for (std::size_t i = 0; i < bones.size(); ++i)
    append_rotation(tracks_[layout.bone(i)], pose.rotations[index_of(bones[i])]);
  tracks_[layout.hips()].insert(
      tracks_[layout.hips()].end(),
      {static_cast<float>(hips.x), static_cast<float>(hips.y), static_cast<float>(hips.z)});
  const auto& expressions = vrma_expressions();
  for (std::size_t i = 0; i < expressions.size(); ++i) {
    auto& track = tracks_[layout.expression(i)];
    track.insert(track.end(),
                 {std::clamp(pose.expressions[index_of(expressions[i])], 0.0F, 1.0F), 0.0F, 0.0F});
  }
  append_rotation(tracks_[layout.look_at()], gaze(pose));
  ++frame_count_;
}

void VrmaWriter::close() {
  if (closed_) throw VrmaWriteError(path_.string() + " was already closed");
  if (frame_count_ == 0) throw VrmaWriteError(path_.string() + " was not written: no frames");
  closed_ = true;
  replace_file(path_, glb(document_json(skeleton_, tracks_, frame_count_), tracks_));
}

}  // namespace orvane::avatar
