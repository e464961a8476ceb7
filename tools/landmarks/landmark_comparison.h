#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace orvane::landmarks {

// Bounds of agreement with MediaPipe per frame (normalized units; scores as they are).
struct Bounds {
  double xy_mean = 0.002;
  double xy_max = 0.01;
  double z = 0.02;
  double score = 0.02;  // visibility, presence
  double blendshape_mean = 0.01;
  double blendshape_max = 0.05;
};

// Worst values over the frames compared.
struct Agreement {
  int frames = 0;
  int frames_with_objects = 0;
  std::vector<std::string> failures;  // "frame 12: ..." for every frame outside the bounds
  double xy_mean = 0;                 // largest per-frame mean of max(|dx|, |dy|)
  double xy_max = 0;
  double z = 0;
  double visibility = 0;
  double presence = 0;
  double handedness = 0;
  double blendshape_mean = 0;
  double blendshape_max = 0;
};

// Compares the frame records of two files in the reference schema; `kind` is "pose",
// "hands" or "face". Frames are matched by position; at most `max_frames` (0: all).
Agreement compare_frames(const nlohmann::json& ours, const nlohmann::json& reference,
                         const std::string& kind, const Bounds& bounds = {}, int max_frames = 0);

// "pose", "hands" or "face": the landmark field the records of a file carry.
std::string record_kind(const nlohmann::json& file);

}  // namespace orvane::landmarks
