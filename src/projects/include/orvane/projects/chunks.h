#pragma once

#include "orvane/projects/frame_record.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace orvane::projects {

struct VideoFrameCount;

// A stretch of consecutive frames: start_frame up to, not including, last_frame. A chunk whose
// start is not below its last frame holds no frames.
struct Chunk {
  std::int64_t start_frame = 0;
  std::int64_t last_frame = 0;

  bool empty() const { return start_frame >= last_frame; }
  friend bool operator==(const Chunk&, const Chunk&) = default;
};

// Half as many chunks as logical processors (at least one, the calling process's own), each
// `ceil(frame_count / chunks)` frames long; later chunks may be short or empty.
std::vector<Chunk> split_into_chunks(std::int64_t frame_count, unsigned logical_processors);

// "chunk 2 (frames 500 to 749)", for messages.
std::string describe_chunk(std::size_t index, const Chunk& chunk);

// Everything one offline detection call needs; crosses to worker processes by value.
struct ChunkJob {
  std::filesystem::path resource_path;
  std::filesystem::path video_path;
  std::filesystem::path output_dir;
  Chunk chunk;

  friend bool operator==(const ChunkJob&, const ChunkJob&) = default;
};

// Progress of the chunk that runs in the calling process, in percent (0 to 100).
using ProgressCallback = std::function<void(double percent)>;

// Offline detection of one chunk: returns the records of its frames in frame order (fewer when
// the video ends early) and writes their pictures into the project's picture folder. The
// progress callback may be empty; when given it is called once per recorded frame and may
// throw to abandon the chunk. With `stream` (the one chunk of a video that starts at frame 0),
// it also reads the video's stream on to its end and stores what reading it found there, as
// count_video_frames would: the frames are then decoded once, not twice.
using DetectChunk =
    std::function<FrameRecords(const ChunkJob&, const ProgressCallback&, VideoFrameCount* stream)>;

}  // namespace orvane::projects
