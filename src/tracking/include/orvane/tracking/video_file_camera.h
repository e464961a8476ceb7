#pragma once

#include <opencv2/videoio.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>

#include "orvane/tracking/frame_reader.h"

namespace orvane::tracking {

// A video file played as a camera would deliver it: each grab waits for the frame's due time at
// the file's own frame rate, and the file starts over at its end. Stands in for a camera in
// tests and benchmarks.
class VideoFileCamera : public FrameReader {
 public:
  explicit VideoFileCamera(std::filesystem::path path);

  bool is_opened() const override;
  // A file has one size; the request is ignored, as a camera that cannot deliver it would.
  void set_resolution(cv::Size) override {}
  cv::Size get_resolution() const override;
  void start() override;
  bool grab() override;
  bool retrieve(cv::Mat& frame) override;
  void stop() override;

  double fps() const { return fps_; }
  // Frames grabbed so far.
  int64_t frames_read() const { return frames_read_; }

 private:
  std::filesystem::path path_;
  cv::VideoCapture stream_;
  double fps_ = 0;
  int64_t frames_read_ = 0;
  // Frames grabbed since start(); frame n is due n / fps after it.
  int64_t frames_since_start_ = 0;
  std::chrono::steady_clock::time_point started_;
};

}  // namespace orvane::tracking
