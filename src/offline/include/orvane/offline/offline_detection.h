#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "orvane/offline/stage_times.h"
#include "orvane/projects/chunks.h"
#include "orvane/projects/frame_record.h"
#include "orvane/tracking/model_files.h"

namespace orvane::offline {

// Frames detected before a stretch's start frame and not recorded, so that the landmarkers have
// tracked the person when the first record is made.
inline constexpr int NUM_PRE_BUFFER_FRAMES = 30;

struct OfflineDetectionOptions {
  // Threads of each network run.
  int num_threads = 1;
  // Null unless the caller measures where the time goes.
  StageTimes* stage_times = nullptr;
  // When set, the call reads the video's stream on from its last frame to the end and stores
  // there what the reader found: the frames decoded from the start of the file, those that
  // could not be, and the container's count.
  projects::VideoFrameCount* stream_count = nullptr;
};

// A failure while detecting or recording a frame; the message names the video and the frame.
class OfflineDetectionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Detects the frames start_frame up to (not including) last_frame of a video with five
// VIDEO-mode landmarkers (heavy pose, two-hand, left hand, right hand, face) created for this
// call, after NUM_PRE_BUFFER_FRAMES frames before the start that are detected and not recorded.
// Frames are numbered in the order they decode: one that cannot be decoded is skipped and takes
// no number (projects::VideoFrameReader), as in the split of the frames into chunks.
// Returns one record per frame (fewer when the video ends early) and writes each frame's
// 640 x 360 picture, with hands, pose and face drawn, into the output folder's picture folder,
// which must exist. An empty stretch returns at once without opening anything. `progress`, when
// given, gets the percentage done before each recorded frame and may throw to abandon the call;
// it runs on the caller's thread, while threads of the call detect the next frames.
// Throws projects::VideoError naming the file when the video cannot be opened or reports a
// width, height or frame rate of zero, OfflineDetectionError naming the frame when detecting or
// writing a frame fails, and std::runtime_error when a landmarker cannot be created.
projects::FrameRecords process_video(const tracking::ModelFiles& model_files,
                                     const std::filesystem::path& video_path,
                                     const std::filesystem::path& output_dir,
                                     std::int64_t start_frame, std::int64_t last_frame,
                                     const projects::ProgressCallback& progress = {},
                                     const OfflineDetectionOptions& options = {});

// Threads for each network run of a process: the hardware's processors shared by the processes
// of a chunk split over `logical_processors` (one process per two of them), halved because each
// process runs two networks at a time.
int landmarker_threads(unsigned logical_processors, unsigned hardware_processors);

// Sets up the heap for video processing; call first thing in main(), before any thread starts.
// One heap for all threads: otherwise each thread of detection's pipeline keeps what loading its
// networks freed in a heap of its own (about 100 MB more at peak on a 1280 x 720 video, for no
// gain in speed). Full-size frames come from that heap and their memory stays in it for the
// next frames, rather than being mapped afresh for each frame: every page of a fresh mapping
// costs a page fault.
void set_up_heap();

// Offline detection of one chunk with the models of the job's resource folder; the function
// that video processing runs in its own process and in its worker processes. Its networks use
// the processors that the chunk split of this machine leaves to each process.
projects::FrameRecords run_detect(const projects::ChunkJob& job,
                                  const projects::ProgressCallback& progress,
                                  projects::VideoFrameCount* stream);

// The same for a chunk split that assumed `logical_processors` instead of this machine's.
projects::FrameRecords run_detect_assuming(const projects::ChunkJob& job,
                                           const projects::ProgressCallback& progress,
                                           projects::VideoFrameCount* stream,
                                           unsigned logical_processors);

}  // namespace orvane::offline
