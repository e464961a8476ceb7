#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orvane::vision {

// A landmark in normalized image coordinates: x in image widths, y in image heights (origin
// top-left, y down), z a relative depth on the scale of x. Values outside [0, 1] are normal.
struct NormalizedLandmark {
  float x = 0;
  float y = 0;
  float z = 0;
  // Set for pose landmarks only.
  std::optional<float> visibility;
  std::optional<float> presence;
  std::optional<std::string> name;
};

// A landmark in world coordinates (meters), origin as the model defines it.
struct Landmark {
  float x = 0;
  float y = 0;
  float z = 0;
  std::optional<float> visibility;
  std::optional<float> presence;
  std::optional<std::string> name;
};

struct NormalizedLandmarks {
  std::vector<NormalizedLandmark> landmarks;
};

struct Landmarks {
  std::vector<Landmark> landmarks;
};

struct Category {
  int index = 0;
  float score = 0;
  std::optional<std::string> category_name;
  std::optional<std::string> display_name;
};

struct Classifications {
  std::vector<Category> categories;
  int head_index = 0;
  std::optional<std::string> head_name;
};

}  // namespace orvane::vision
