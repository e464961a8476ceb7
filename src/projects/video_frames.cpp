#include "orvane/projects/video_frames.h"

#include <stdexcept>

namespace orvane::projects {
namespace {

std::string frames_text(std::int64_t count) {
  return std::to_string(count) + (count == 1 ? " frame" : " frames");
}

}  // namespace

std::int64_t VideoFrameCount::undecodable_frames() const {
  std::int64_t total = 0;
  for (const UndecodableFrames& gap : undecodable) total += gap.count;
  return total;
}

std::string describe_missing_frames(const VideoFrameCount& count) {
  std::string text;
  if (!count.undecodable.empty()) {
    text = frames_text(count.undecodable_frames()) + " could not be decoded (";
    for (std::size_t k = 0; k < count.undecodable.size(); ++k) {
      if (k > 0) text += ", ";
      text += std::to_string(count.undecodable[k].count) + " before frame " +
              std::to_string(count.undecodable[k].before_frame);
    }
    text += ")";
  }
  if (count.listed > count.decoded + count.undecodable_frames()) {
    if (!text.empty()) text += "; ";
    text += "the container lists " + frames_text(count.listed) + " but the stream ends after " +
            std::to_string(count.decoded) + " decoded; the file may be cut short";
  }
  return text;
}

VideoFrameReader::VideoFrameReader(const std::filesystem::path& video_path)
    : video_path_(video_path), capture_(video_path.string(), cv::CAP_FFMPEG) {}

bool VideoFrameReader::grab() {
  int failed = 0;
  while (!capture_.grab())
    if (++failed == kMaxFailedReadsInARow) return false;
  if (failed > 0) undecodable_.push_back({decoded_, failed});
  ++decoded_;
  return true;
}

bool VideoFrameReader::read(cv::Mat& frame) {
  if (!grab()) return false;
  if (!capture_.retrieve(frame) || frame.empty())
    throw std::runtime_error("video " + video_path_.string() + ", frame " +
                             std::to_string(decoded_ - 1) + ": decoded but cannot be converted");
  return true;
}

VideoFrameCount VideoFrameReader::count() const {
  return {decoded_, static_cast<std::int64_t>(capture_.get(cv::CAP_PROP_FRAME_COUNT)),
          undecodable_};
}

VideoFrameCount VideoFrameReader::count_to_end() {
  while (grab()) {
  }
  return count();
}

VideoFrameCount count_video_frames(const std::filesystem::path& video_path) {
  VideoFrameReader reader(video_path);
  if (!reader.is_open()) throw std::runtime_error("cannot open video " + video_path.string());
  return reader.count_to_end();
}

}  // namespace orvane::projects
