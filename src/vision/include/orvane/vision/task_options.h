#pragma once

#include <string>

namespace orvane::vision {

enum class RunningMode {
  IMAGE,        // detect(): one still, no tracking, no smoothing
  VIDEO,        // detect_for_video(): frames in timestamp order, tracking and smoothing
  LIVE_STREAM,  // detect_async(): like VIDEO, answered on the landmarker's thread via a callback
};

// How a network run on more than one thread shares its work.
enum class ThreadSharing {
  // num_threads threads, all of which take part in every step large enough to gain.
  kPool,
  // The calling thread and num_threads - 1 helpers, which join a step only when they get a
  // processor: for pipelines whose other steps keep the processors partly busy.
  kHelpers,
};

struct BaseOptions {
  // Path of the .task model bundle.
  std::string model_asset_path;
  // Threads used by each network run.
  int num_threads = 1;
  ThreadSharing thread_sharing = ThreadSharing::kPool;
};

}  // namespace orvane::vision
