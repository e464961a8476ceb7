/*
 * Turns one chunk job into a process_video call on the model files in the job's resource folder.
 * run_detect supplies the machine's own processor count, while run_detect_assuming takes the count
 * from its caller, and this changes only the number of landmarker threads.
 */
#include "orvane/offline/offline_detection.h"
#include "orvane/projects/parallel_processing.h"
#include "orvane/tracking/model_files.h"

namespace orvane::offline {

projects::FrameRecords run_detect(const projects::ChunkJob& job,
                                  const projects::ProgressCallback& progress,
                                  projects::VideoFrameCount* stream) {
  return run_detect_assuming(job, progress, stream, projects::logical_processor_count());
}

projects::FrameRecords run_detect_assuming(const projects::ChunkJob& job,
                                           const projects::ProgressCallback& progress,
                                           projects::VideoFrameCount* stream,
                                           unsigned logical_processors) {
  OfflineDetectionOptions options;
  // The assumed count sets how many processes share the machine, the real one what there is to
  // share: 4 assumed on 16 processors gives 2 processes and 16 / 2 / 2 = 4 threads.
  options.num_threads = landmarker_threads(logical_processors, projects::logical_processor_count());
  options.stream_count = stream;
  return process_video(tracking::ModelFiles::in_folder(job.resource_path), job.video_path,
                       job.output_dir, job.chunk.start_frame, job.chunk.last_frame, progress,
                       options);
}

}  // namespace orvane::offline
