#pragma once

#include <nlohmann/json.hpp>

#include <fstream>
#include <string>

#include "test_paths.h"

namespace orvane::vision::test {

inline nlohmann::json read_reference_file(const std::string& folder, const std::string& media_stem,
                                          const std::string& model) {
  const auto path = ::orvane::test::testdata_dir() / folder / (media_stem + "." + model + ".json");
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot open " + path.string());
  return nlohmann::json::parse(in);
}

// MediaPipe's reference output for one media file and model ("hand_landmarker", ...).
inline nlohmann::json read_reference(const std::string& media_stem, const std::string& model) {
  return read_reference_file("reference", media_stem, model);
}

// MediaPipe's output for the same video with every frame brightened by one 8-bit step.
inline nlohmann::json read_plus1(const std::string& media_stem, const std::string& model) {
  return read_reference_file("reference_plus1", media_stem, model);
}

}  // namespace orvane::vision::test
