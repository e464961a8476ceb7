#include "orvane/offline/offline_detection.h"
#include "orvane/projects/parallel_processing.h"
#include "orvane/tracking/detector.h"

namespace orvane::offline {

projects::FrameRecords run_detect(const projects::ChunkJob& job,
                                  const projects::ProgressCallback& progress) {
  // A Detector without window or canvas, only for the model files of the resource folder.
  const tracking::Detector detector(job.resource_path);
  OfflineDetectionOptions options;
  options.num_threads = landmarker_threads(projects::logical_processor_count());
  return process_video(detector.model_paths(), job.video_path, job.output_dir,
                       job.chunk.start_frame, job.chunk.last_frame, progress, options);
}

}  // namespace orvane::offline
