#pragma once

#include "orvane/diagnostics/diagnostics.h"
#include "orvane/projects/chunks.h"
#include "orvane/projects/frame_record.h"
#include "orvane/projects/stop_request.h"
#include "orvane/projects/video_frames.h"

#include <cstdint>
#include <filesystem>
#include <stdexcept>

namespace orvane::projects {

// A video that cannot be opened or that reports no usable size, frame rate or frame count.
class VideoError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A chunk whose detection failed, in this process or in a worker; the message names the chunk.
class ProcessingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The run was stopped through its StopRequest; its workers are gone and nothing it wrote is left.
class ProcessingStopped : public std::runtime_error {
 public:
  ProcessingStopped() : std::runtime_error("processing stopped") {}
};

struct VideoProperties {
  std::int64_t frame_count = 0;
  int width = 0;
  int height = 0;
  double fps = 0.0;
};

// Opens the video only to read its properties. Throws VideoError naming the file when it cannot
// be opened, is a still picture, or reports a width, height, frame rate or frame count of zero.
VideoProperties probe_video(const std::filesystem::path& video_path);

// The logical processors of this machine (at least 1).
unsigned logical_processor_count();

// The records of every frame that decoded, element i for frame i, and what reading the whole
// stream found: frames that could not be decoded are in no record and no picture.
struct ProcessedVideo {
  FrameRecords records;
  VideoFrameCount frames;
};

// How a run goes; the defaults are the program's.
struct ProcessingOptions {
  // Decides the number of chunks (split_into_chunks).
  unsigned logical_processors = logical_processor_count();
  // When raised, the run ends with ProcessingStopped; none when null.
  const StopRequest* stop = nullptr;
  // Receives the frame count, chunk count and the lines of the run's end.
  diagnostics::Diagnostics* diagnostics = &diagnostics::standard_streams();
};

// Counts the frames that really decode (count_video_frames; the container's count can be an
// estimate), splits them into chunks (split_into_chunks) and detects them at once: chunk 0 on
// the calling thread with `progress`, every other non-empty chunk in a worker process started
// from this same executable (see run_worker_if_requested), driven by a pool thread. When there
// is one chunk, it starts at once and its detection counts the frames as it reads the stream on
// to its end; frames past the container's count, when it lists too few, follow on the calling
// thread. Returns chunk 0's records followed by the others' in chunk order. Any failing chunk,
// in this process or in a worker that fails or dies, ends the whole run with a ProcessingError
// naming the chunk; the other workers are stopped and no partial result is returned. A raised
// stop request ends the run the same way (chunk 0 at its next frame) with ProcessingStopped.
ProcessedVideo process_video_in_parallel(const std::filesystem::path& resource_path,
                                         const std::filesystem::path& video_path,
                                         const std::filesystem::path& output_dir,
                                         const ProgressCallback& progress,
                                         const DetectChunk& detect,
                                         const ProcessingOptions& options = {});

// The whole processing of a video into a project folder: checks the video (before anything is
// written), processes in parallel into a staging folder inside the project folder, writes
// data.json and the video's name, size and frame rate (video_info.h) there, and only then swaps
// the new project in and resets fix_string_entries to four empty lines (see ProjectStaging);
// other files of the folder stay. No picture of the previous project remains. On any failure,
// or when the stop request is raised, the previous project stays exactly as it was. Returns the
// records written.
ProcessedVideo process_video_into_project(const std::filesystem::path& resource_path,
                                          const std::filesystem::path& video_path,
                                          const std::filesystem::path& output_dir,
                                          const ProgressCallback& progress,
                                          const DetectChunk& detect,
                                          const ProcessingOptions& options = {});

}  // namespace orvane::projects
