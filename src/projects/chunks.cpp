/*
 * Divides a video's frames into one chunk for every two logical processors, and words a chunk for
 * messages.
 */
#include "orvane/projects/chunks.h"

#include <algorithm>

namespace orvane::projects {

std::vector<Chunk> split_into_chunks(std::int64_t frame_count, unsigned logical_processors) {
  // One logical processor would give zero chunks; the calling process always runs one.
  const std::int64_t chunk_count = std::max<std::int64_t>(logical_processors / 2, 1);
  const std::int64_t frames = std::max<std::int64_t>(frame_count, 0);
  // Rounded up so that no frame is left over: 10 frames in 4 chunks give size 3 and the last chunk
  // 1 frame. With 5 frames the size is 2 and the fourth chunk is {6, 5}, so an empty chunk may
  // start past its end.
  const std::int64_t chunk_size = (frames + chunk_count - 1) / chunk_count;
  std::vector<Chunk> chunks;
  for (std::int64_t k = 0; k < chunk_count; ++k)
    chunks.push_back({k * chunk_size, std::min((k + 1) * chunk_size, frames)});
  return chunks;
}

std::string describe_chunk(std::size_t index, const Chunk& chunk) {
  std::string text = "chunk " + std::to_string(index);
  if (chunk.empty()) return text + " (no frames)";
  // `last_frame` is exclusive, the printed range inclusive.
  return text + " (frames " + std::to_string(chunk.start_frame) + " to " +
         std::to_string(chunk.last_frame - 1) + ")";
}

}  // namespace orvane::projects
