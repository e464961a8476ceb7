/*
 * Runs the processing of a video into a project with the offline detector and reduces the result
 * to a record count and the frame information.
 */
#include "orvane/window/live_and_video_parts.h"

#include "orvane/offline/offline_detection.h"

namespace orvane::window {

ProcessedProject ParallelVideoProcessing::process(const std::filesystem::path& video,
                                                  const std::filesystem::path& output_dir,
                                                  const ProcessingProgress& progress,
                                                  const projects::StopRequest& stop) {
  projects::ProcessingOptions options = options_;
  // Set on a copy, so options_ keeps no pointer to a request that belongs to one run.
  options.stop = &stop;
  const projects::ProcessedVideo processed = projects::process_video_into_project(
      resource_path_, video, output_dir, progress, offline::run_detect, options);
  return {processed.records.size(), processed.frames};
}

}  // namespace orvane::window
