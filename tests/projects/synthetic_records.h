#pragma once

#include "orvane/projects/frame_record.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace orvane::projects::test {

// Doubles that are hard to write exactly: arbitrary bit patterns, -0, the smallest denormal,
// the largest double, integral values and float32 values held as doubles (what models give).
inline double hard_double(std::mt19937_64& random) {
  static constexpr double kSpecial[] = {
      -0.0,  0.0,  5e-324, 1e-300, 1.7976931348623157e308, 123456789012345678.0,
      100.0, -1.0, 0.1,    0.5625};
  std::uint64_t pick = random() % 16;
  if (pick < std::size(kSpecial)) return kSpecial[pick];
  if (pick < 13) return static_cast<double>(static_cast<float>(random() % 2000000) / 1e6f - 1.0f);
  while (true) {
    double value = std::bit_cast<double>(random());
    if (std::isfinite(value)) return value;
  }
}

inline std::vector<double> hard_list(std::mt19937_64& random, std::size_t size) {
  std::vector<double> values(size);
  for (double& value : values) value = hard_double(random);
  return values;
}

// A record with every list full, or, when `full` is false, some lists left empty.
inline FrameRecord synthetic_record(std::mt19937_64& random, bool full = true) {
  FrameRecord record;
  record.y_scale = 0.5625;
  auto filled = [&](std::size_t size) {
    return full || random() % 2 ? hard_list(random, size) : std::vector<double>{};
  };
  record.face_lm = filled(kFaceValues);
  record.blendshapes = record.face_lm.empty() ? std::vector<double>{} : hard_list(random, 52);
  record.pose_full = filled(kPoseValues);
  record.lh = filled(kHandValues);
  record.rh = filled(kHandValues);
  return record;
}

inline FrameRecords synthetic_records(std::size_t count, bool full = true, unsigned seed = 7) {
  std::mt19937_64 random(seed);
  FrameRecords records;
  for (std::size_t i = 0; i < count; ++i) records.push_back(synthetic_record(random, full));
  return records;
}

// Equality bit for bit, so that -0 differs from 0.
inline bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * 8) == 0);
}

inline bool same_bits(const FrameRecord& a, const FrameRecord& b) {
  return std::bit_cast<std::uint64_t>(a.y_scale) == std::bit_cast<std::uint64_t>(b.y_scale) &&
         same_bits(a.face_lm, b.face_lm) && same_bits(a.blendshapes, b.blendshapes) &&
         same_bits(a.pose_full, b.pose_full) && same_bits(a.lh, b.lh) && same_bits(a.rh, b.rh);
}

inline bool same_bits(const FrameRecords& a, const FrameRecords& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!same_bits(a[i], b[i])) return false;
  return true;
}

}  // namespace orvane::projects::test
