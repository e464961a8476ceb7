#include "orvane/avatar/bvh_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <numbers>
#include <optional>
#include <vector>

namespace orvane::avatar {
namespace {

constexpr double kCentimetresPerMetre = 100.0;
constexpr int kDecimals = 4;         // 1 µm and 0.0001°: far below what tracking resolves
constexpr int kFrameTimeDigits = 9;  // significant digits of "Frame Time"
constexpr std::size_t kFramesFieldWidth = 20;  // room for any frame count, patched on close
constexpr std::size_t kFlushBytes = 1 << 16;
constexpr int kTemporaryNameTries = 100;

// Where the leaf bones end, for the viewer's last segment; the skeleton knows only bone heads.
constexpr double kEyeEndMetres = 0.02;         // forward from the eye
constexpr double kToeToShinRatio = 0.35;       // foot length against the lower leg
constexpr double kFingerTipToBoneRatio = 0.8;  // last phalanx against the one before

constexpr const char* kRootChannels =
    "CHANNELS 6 Xposition Yposition Zposition "
    "Zrotation Xrotation Yrotation";
constexpr const char* kJointChannels = "CHANNELS 3 Zrotation Xrotation Yrotation";

using Children = std::array<std::vector<HumanoidBone>, kHumanoidBoneCount>;

const Children& children_of_bones() {
  static const Children children = [] {
    Children result;
    for (std::size_t i = 0; i < kHumanoidBoneCount; ++i) {
      const auto bone = static_cast<HumanoidBone>(i);
      if (auto parent = parent_bone(bone)) result[index_of(*parent)].push_back(bone);
    }
    return result;
  }();
  return children;
}

Vec3 scaled(const Vec3& v, double factor) { return {v.x * factor, v.y * factor, v.z * factor}; }

double length(const Vec3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// The rest height of a bone's head above the floor: the hips' offset is their height.
double rest_height(const Skeleton& skeleton, HumanoidBone bone) {
  double height = 0.0;
  for (std::optional<HumanoidBone> b = bone; b; b = parent_bone(*b))
    height += skeleton.offsets[index_of(*b)].y;
  return height;
}

Vec3 end_site_offset(const Skeleton& skeleton, HumanoidBone leaf) {
  const Vec3& own = skeleton.offsets[index_of(leaf)];
  switch (leaf) {
    case HumanoidBone::leftEye:
    case HumanoidBone::rightEye:
      return {0.0, 0.0, kEyeEndMetres};
    case HumanoidBone::leftFoot:
    case HumanoidBone::rightFoot:
      // The toes on the floor, forward of the ankle.
      return {0.0, -std::max(rest_height(skeleton, leaf), 0.0), kToeToShinRatio * length(own)};
    default:
      return scaled(own, kFingerTipToBoneRatio);
  }
}

void append_number(std::string& out, double value, int decimals) {
  // What rounds to zero is written as 0, never as "-0.0000".
  if (std::abs(value) < 0.5 * std::pow(10.0, -decimals)) value = 0.0;
  char text[352];  // the longest fixed-point double
  const auto end =
      std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  out.append(text, end.ptr);
}

void append_vec(std::string& out, const Vec3& v) {
  append_number(out, v.x, kDecimals);
  out += ' ';
  append_number(out, v.y, kDecimals);
  out += ' ';
  append_number(out, v.z, kDecimals);
}

void append_joint(std::string& out, const Skeleton& skeleton, HumanoidBone bone, int depth) {
  const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
  const bool root = !parent_bone(bone).has_value();
  out += indent + (root ? "ROOT " : "JOINT ") + std::string(unity_bone_name(bone)) + "\n";
  out += indent + "{\n" + indent + "  OFFSET ";
  // The root's translation channels carry its whole position, so its offset is zero.
  append_vec(out, root ? Vec3{} : scaled(skeleton.offsets[index_of(bone)], kCentimetresPerMetre));
  out += "\n" + indent + "  " + (root ? kRootChannels : kJointChannels) + "\n";
  const auto& children = children_of_bones()[index_of(bone)];
  for (HumanoidBone child : children) append_joint(out, skeleton, child, depth + 1);
  if (children.empty()) {
    out += indent + "  End Site\n" + indent + "  {\n" + indent + "    OFFSET ";
    append_vec(out, scaled(end_site_offset(skeleton, bone), kCentimetresPerMetre));
    out += "\n" + indent + "  }\n";
  }
  out += indent + "}\n";
}

// Euler angles in degrees for BVH's "Zrotation Xrotation Yrotation": the rotation matrix is
// Rz * Rx * Ry, so a point is turned about Y first, then X, then Z (axes of the parent).
struct ZxyDegrees {
  double z, x, y;
};

ZxyDegrees zxy_degrees(Quat q) {
  const double norm = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  q = {q.x / norm, q.y / norm, q.z / norm, q.w / norm};
  const double r00 = 1 - 2 * (q.y * q.y + q.z * q.z);
  const double r01 = 2 * (q.x * q.y - q.z * q.w);
  const double r10 = 2 * (q.x * q.y + q.z * q.w);
  const double r11 = 1 - 2 * (q.x * q.x + q.z * q.z);
  const double r20 = 2 * (q.x * q.z - q.y * q.w);
  const double r21 = 2 * (q.y * q.z + q.x * q.w);
  const double r22 = 1 - 2 * (q.x * q.x + q.y * q.y);
  constexpr double kDegrees = 180.0 / std::numbers::pi;
  const double sin_x = std::clamp(r21, -1.0, 1.0);
  ZxyDegrees angles{};
  angles.x = std::asin(sin_x) * kDegrees;
  if (std::abs(sin_x) < 1.0 - 1e-12) {
    angles.z = std::atan2(-r01, r11) * kDegrees;
    angles.y = std::atan2(-r20, r22) * kDegrees;
  } else {
    // X at ±90°: Z and Y turn about the same axis; Z takes all of it.
    angles.z = std::atan2(r10, r00) * kDegrees;
    angles.y = 0.0;
  }
  return angles;
}

bool finite(const Vec3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool finite(const Quat& q) {
  return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w) &&
         (q.x != 0 || q.y != 0 || q.z != 0 || q.w != 0);
}

std::string padded_count(std::size_t count) {
  std::string text = std::to_string(count);
  text.resize(kFramesFieldWidth, ' ');
  return text;
}

// Makes the rename itself durable; a folder that cannot be synced is no reason to fail.
void sync_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

const std::array<HumanoidBone, kHumanoidBoneCount>& bvh_joint_order() {
  static const std::array<HumanoidBone, kHumanoidBoneCount> order = [] {
    std::array<HumanoidBone, kHumanoidBoneCount> result{};
    std::size_t next = 0;
    auto visit = [&](auto& self, HumanoidBone bone) -> void {
      result[next++] = bone;
      for (HumanoidBone child : children_of_bones()[index_of(bone)]) self(self, child);
    };
    visit(visit, HumanoidBone::hips);
    return result;
  }();
  return order;
}

BvhWriter::BvhWriter(std::filesystem::path path, const Skeleton& skeleton, double fps)
    : path_(std::move(path)), skeleton_(skeleton) {
  if (!(fps > 0) || !std::isfinite(fps))
    throw std::invalid_argument("BVH frame rate must be a positive number, got " +
                                std::to_string(fps));
  for (int attempt = 0; fd_ < 0; ++attempt) {
    temporary_ = path_;
    temporary_ += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
    fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0 && (errno != EEXIST || attempt + 1 == kTemporaryNameTries))
      throw BvhWriteError("cannot create " + temporary_.string() + " for " + path_.string() + ": " +
                          std::strerror(errno));
  }
  try {
    std::string header = "HIERARCHY\n";
    append_joint(header, skeleton_, HumanoidBone::hips, 0);
    header += "MOTION\nFrames: ";
    frames_field_offset_ = static_cast<long long>(header.size());
    header += padded_count(0) + "\nFrame Time: ";
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, 1.0 / fps, std::chars_format::general,
                                   kFrameTimeDigits);
    header.append(text, end.ptr);
    header += '\n';
    append(header);
    flush();
  } catch (...) {
    ::close(fd_);
    ::unlink(temporary_.c_str());
    throw;
  }
}

BvhWriter::~BvhWriter() {
  if (fd_ < 0) return;
  ::close(fd_);
  ::unlink(temporary_.c_str());
}

void BvhWriter::fail(const std::string& what, int error) {
  failed_ = true;
  throw BvhWriteError(what + " " + temporary_.string() + " (for " + path_.string() +
                      "): " + std::strerror(error));
}

void BvhWriter::append(std::string_view text) {
  buffer_ += text;
  if (buffer_.size() >= kFlushBytes) flush();
}

void BvhWriter::flush() {
  std::size_t done = 0;
  while (done < buffer_.size()) {
    const ssize_t written = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (written < 0) {
      if (errno == EINTR) continue;
      fail("cannot write", errno);
    }
    done += static_cast<std::size_t>(written);
  }
  buffer_.clear();
}

void BvhWriter::write_frame(const HumanoidPose& pose) {
  const std::string frame_name = "frame " + std::to_string(frame_count_);
  if (fd_ < 0)
    throw BvhWriteError(path_.string() + ": " + frame_name + " after the file was closed");
  if (failed_)
    throw BvhWriteError(path_.string() + ": " + frame_name + " after an earlier write failed");
  const Vec3 hips = {skeleton_.offsets[index_of(HumanoidBone::hips)].x + pose.hips_position.x,
                     skeleton_.offsets[index_of(HumanoidBone::hips)].y + pose.hips_position.y,
                     skeleton_.offsets[index_of(HumanoidBone::hips)].z + pose.hips_position.z};
  if (!finite(hips))
    throw BvhWriteError(path_.string() + ": " + frame_name + ": the hips position is not finite");
  for (HumanoidBone bone : bvh_joint_order())
    if (!finite(pose.rotations[index_of(bone)]))
      throw BvhWriteError(path_.string() + ": " + frame_name + ": the rotation of " +
                          std::string(vrm_bone_name(bone)) + " is not a finite rotation");

  std::string line;
  line.reserve(kHumanoidBoneCount * 3 * 10 + 32);
  append_vec(line, scaled(hips, kCentimetresPerMetre));
  for (HumanoidBone bone : bvh_joint_order()) {
    const ZxyDegrees angles = zxy_degrees(pose.rotations[index_of(bone)]);
    line += ' ';
    append_vec(line, {angles.z, angles.x, angles.y});
  }
  line += '\n';
  try {
    append(line);
  } catch (const BvhWriteError& error) {
    throw BvhWriteError(frame_name + ": " + error.what());
  }
  ++frame_count_;
}

void BvhWriter::close() {
  if (fd_ < 0) throw BvhWriteError(path_.string() + " was already closed");
  if (failed_) throw BvhWriteError(path_.string() + " was not written: an earlier write failed");
  flush();
  const std::string count = padded_count(frame_count_);
  const ssize_t patched = ::pwrite(fd_, count.data(), count.size(), frames_field_offset_);
  if (patched != static_cast<ssize_t>(count.size()))
    fail("cannot write the frame count into", patched < 0 ? errno : ENOSPC);
  if (::fsync(fd_) != 0) fail("cannot sync", errno);
  const int closed = ::close(fd_);
  fd_ = -1;
  if (closed != 0 || ::rename(temporary_.c_str(), path_.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary_.c_str());
    failed_ = true;
    throw BvhWriteError(std::string(closed != 0 ? "cannot close " : "cannot rename ") +
                        temporary_.string() + " to " + path_.string() + ": " +
                        std::strerror(error));
  }
  sync_folder(path_.parent_path());
}

}  // namespace orvane::avatar
