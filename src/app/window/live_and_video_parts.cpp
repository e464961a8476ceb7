#include "orvane/window/live_and_video_parts.h"

#include "orvane/offline/offline_detection.h"
#include "orvane/projects/parallel_processing.h"

namespace orvane::window {

std::size_t ParallelVideoProcessing::process(const std::filesystem::path& video,
                                             const std::filesystem::path& output_dir,
                                             const ProcessingProgress& progress) {
  return projects::process_video_into_project(resource_path_, video, output_dir, progress,
                                              offline::run_detect)
      .records.size();
}

}  // namespace orvane::window
