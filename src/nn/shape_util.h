#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace orvane::nn {

// Highest tensor rank the runtime handles (also XNNPACK's limit).
constexpr std::size_t kMaxRank = 6;

inline std::size_t shape_elements(const std::vector<int>& shape) {
  std::size_t n = 1;
  for (int d : shape) n *= static_cast<std::size_t>(d);
  return n;
}

// Largest tensor the runtime accepts (256 MiB of floats); far above any real network, low
// enough that a hostile file cannot make it allocate without bound or overflow an index.
constexpr std::size_t kMaxTensorElements = std::size_t{1} << 26;

inline bool shape_fits(const std::vector<int>& shape) {
  std::size_t n = 1;
  for (int d : shape) {
    if (d < 0) return false;
    if (d != 0 && n > kMaxTensorElements / static_cast<std::size_t>(d)) return false;
    n *= static_cast<std::size_t>(d);
  }
  return n <= kMaxTensorElements;
}

inline std::string shape_text(const std::vector<int>& shape) {
  std::string s = "[";
  for (std::size_t i = 0; i < shape.size(); ++i) s += (i ? ", " : "") + std::to_string(shape[i]);
  return s + "]";
}

}  // namespace orvane::nn
