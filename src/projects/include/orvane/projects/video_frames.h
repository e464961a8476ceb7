#pragma once

#include <opencv2/core/mat.hpp>
#include <opencv2/videoio.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace orvane::projects {

// Failed reads in a row after which a stream counts as ended. OpenCV's FFmpeg reader fails once
// per packet it cannot decode and then goes on with the next; at the real end every read fails.
inline constexpr int kMaxFailedReadsInARow = 64;

// Frames that could not be decoded, met just before frame `before_frame` (numbered as below).
struct UndecodableFrames {
  std::int64_t before_frame = 0;
  std::int64_t count = 0;

  friend bool operator==(const UndecodableFrames&, const UndecodableFrames&) = default;
};

// What reading a video's stream found.
struct VideoFrameCount {
  std::int64_t decoded = 0;
  // The container's frame count; some formats only estimate it from duration and frame rate.
  std::int64_t listed = 0;
  std::vector<UndecodableFrames> undecodable;

  std::int64_t undecodable_frames() const;
};

// One line for the user when frames are missing: frames that could not be decoded, and a
// stream that ends before the count its container lists. Empty when nothing is missing.
std::string describe_missing_frames(const VideoFrameCount& count);

// Reads a video's frames one after another up to the real end of its stream. A frame that
// cannot be decoded is skipped and counted, and takes no number: frames are numbered in the
// order they decode, the same in every process that reads the same file.
class VideoFrameReader {
 public:
  // Opens the file with OpenCV's FFmpeg backend; is_open() tells whether that worked.
  explicit VideoFrameReader(const std::filesystem::path& video_path);

  bool is_open() const { return capture_.isOpened(); }
  double property(int id) const { return capture_.get(id); }

  // Decodes the next frame; false at the end of the stream.
  bool grab();
  // Decodes the next frame and converts it to BGR; false at the end of the stream. Throws
  // std::runtime_error naming the video and the frame when a decoded frame cannot be converted:
  // skipping it would renumber the frames after it.
  bool read(cv::Mat& frame);

  // The frames decoded so far and those that could not be, with the container's count.
  VideoFrameCount count() const;
  // Decodes the frames left, without converting any, and then gives count().
  VideoFrameCount count_to_end();

 private:
  std::filesystem::path video_path_;
  cv::VideoCapture capture_;
  std::int64_t decoded_ = 0;
  std::vector<UndecodableFrames> undecodable_;
};

// Decodes every frame of the video once, without converting any. Throws std::runtime_error naming
// the file when it cannot be opened.
VideoFrameCount count_video_frames(const std::filesystem::path& video_path);

}  // namespace orvane::projects
