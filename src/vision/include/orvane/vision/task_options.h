#pragma once

#include <string>

namespace orvane::vision {

enum class RunningMode {
  IMAGE,        // detect(): one still, no tracking, no smoothing
  VIDEO,        // detect_for_video(): frames in timestamp order, tracking and smoothing
  LIVE_STREAM,  // detect_async(): like VIDEO, answered on the landmarker's thread via a callback
};

struct BaseOptions {
  // Path of the .task model bundle.
  std::string model_asset_path;
  // Threads used by each network run.
  int num_threads = 1;
};

}  // namespace orvane::vision
