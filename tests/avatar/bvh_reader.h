#pragma once

// A BVH reader for the tests, written from the format's description alone: a HIERARCHY of
// ROOT/JOINT blocks, each with OFFSET, CHANNELS and children or an End Site, then MOTION with
// "Frames:", "Frame Time:" and one line of channel values per frame. Rotation channels compose
// in the order listed (Zrotation Xrotation Yrotation is Rz * Rx * Ry), and a joint's world
// transform is its parent's, then its offset, then its own channels.

#include <array>
#include <cmath>
#include <cstddef>
#include <fstream>
#include <map>
#include <numbers>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvane::avatar::test {

struct BvhJoint {
  std::string name;
  std::optional<std::size_t> parent;
  std::array<double, 3> offset{};
  std::vector<std::string> channels;
  std::size_t first_value = 0;  // where its channels start in a frame line
  bool has_end_site = false;
};

struct BvhFile {
  std::vector<BvhJoint> joints;  // in file order
  std::size_t frame_count = 0;
  double frame_time = 0.0;
  std::vector<std::vector<double>> frames;
};

class BvhReader {
 public:
  explicit BvhReader(const std::string& text) : in_(text) {}

  BvhFile read() {
    expect("HIERARCHY");
    expect("ROOT");
    read_joint(std::nullopt);
    expect("MOTION");
    expect("Frames:");
    file_.frame_count = static_cast<std::size_t>(std::stoull(word()));
    expect("Frame");
    expect("Time:");
    file_.frame_time = std::stod(word());
    for (std::size_t f = 0; f < file_.frame_count; ++f) {
      std::vector<double> values(value_count_);
      for (double& value : values) value = std::stod(word());
      file_.frames.push_back(std::move(values));
    }
    std::string extra;
    if (in_ >> extra) throw std::runtime_error("text after the last frame: " + extra);
    return file_;
  }

 private:
  std::string word() {
    std::string w;
    if (!(in_ >> w)) throw std::runtime_error("the file ends early");
    return w;
  }
  void expect(const std::string& wanted) {
    const std::string got = word();
    if (got != wanted) throw std::runtime_error("expected " + wanted + ", found " + got);
  }
  std::array<double, 3> offset() {
    expect("OFFSET");
    return {std::stod(word()), std::stod(word()), std::stod(word())};
  }

  void read_joint(std::optional<std::size_t> parent) {
    BvhJoint joint;
    joint.name = word();
    joint.parent = parent;
    expect("{");
    joint.offset = offset();
    expect("CHANNELS");
    const int count = std::stoi(word());
    for (int c = 0; c < count; ++c) joint.channels.push_back(word());
    joint.first_value = value_count_;
    value_count_ += joint.channels.size();
    const std::size_t index = file_.joints.size();
    file_.joints.push_back(joint);
    while (true) {
      const std::string next = word();
      if (next == "}") return;
      if (next == "JOINT") {
        read_joint(index);
      } else if (next == "End") {
        expect("Site");
        expect("{");
        offset();
        expect("}");
        file_.joints[index].has_end_site = true;
      } else {
        throw std::runtime_error("unexpected " + next + " in joint " + joint.name);
      }
    }
  }

  std::istringstream in_;
  BvhFile file_;
  std::size_t value_count_ = 0;
};

inline BvhFile read_bvh_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return BvhReader(text.str()).read();
}

using Matrix = std::array<std::array<double, 3>, 3>;

inline Matrix multiply(const Matrix& a, const Matrix& b) {
  Matrix m{};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      for (int k = 0; k < 3; ++k) m[r][c] += a[r][k] * b[k][c];
  return m;
}

inline Matrix axis_rotation(char axis, double degrees) {
  const double a = degrees * std::numbers::pi / 180.0;
  const double c = std::cos(a), s = std::sin(a);
  switch (axis) {
    case 'X':
      return {{{1, 0, 0}, {0, c, -s}, {0, s, c}}};
    case 'Y':
      return {{{c, 0, s}, {0, 1, 0}, {-s, 0, c}}};
    default:
      return {{{c, -s, 0}, {s, c, 0}, {0, 0, 1}}};
  }
}

// World positions of every joint for one frame, by joint name, in the file's units.
inline std::map<std::string, std::array<double, 3>> bvh_world_positions(const BvhFile& file,
                                                                        std::size_t frame) {
  std::vector<Matrix> rotation(file.joints.size());
  std::vector<std::array<double, 3>> position(file.joints.size());
  std::map<std::string, std::array<double, 3>> named;
  for (std::size_t j = 0; j < file.joints.size(); ++j) {
    const BvhJoint& joint = file.joints[j];
    Matrix local = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    std::array<double, 3> translation = joint.offset;
    for (std::size_t c = 0; c < joint.channels.size(); ++c) {
      const std::string& channel = joint.channels[c];
      const double value = file.frames[frame][joint.first_value + c];
      const int axis = channel[0] - 'X';
      if (channel.ends_with("position"))
        translation[axis] += value;
      else
        local = multiply(local, axis_rotation(channel[0], value));
    }
    if (joint.parent) {
      const Matrix& parent_rotation = rotation[*joint.parent];
      const auto& parent_position = position[*joint.parent];
      for (int r = 0; r < 3; ++r) {
        position[j][r] = parent_position[r];
        for (int k = 0; k < 3; ++k) position[j][r] += parent_rotation[r][k] * translation[k];
      }
      rotation[j] = multiply(parent_rotation, local);
    } else {
      position[j] = translation;
      rotation[j] = local;
    }
    named[joint.name] = position[j];
  }
  return named;
}

}  // namespace orvane::avatar::test
