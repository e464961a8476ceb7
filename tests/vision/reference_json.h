#pragma once

#include <nlohmann/json.hpp>

#include <fstream>
#include <string>

#include "test_paths.h"

namespace orvane::vision::test {

// MediaPipe's reference output for one media file and model ("hand_landmarker", ...).
inline nlohmann::json read_reference(const std::string& media_stem, const std::string& model) {
  const auto path =
      ::orvane::test::testdata_dir() / "reference" / (media_stem + "." + model + ".json");
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot open " + path.string());
  return nlohmann::json::parse(in);
}

}  // namespace orvane::vision::test
