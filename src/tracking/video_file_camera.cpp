/*
 * Plays a video file in a loop at its own frame rate, as if it were a live camera. Call start()
 * before the first grab(), since the due times count from it.
 */
#include "orvane/tracking/video_file_camera.h"

#include <thread>

namespace orvane::tracking {

VideoFileCamera::VideoFileCamera(std::filesystem::path path)
    : path_(std::move(path)), stream_(path_.string(), cv::CAP_FFMPEG) {
  fps_ = stream_.get(cv::CAP_PROP_FPS);
  // Written as a negation so that NaN, like zero, falls back to 30.
  if (!(fps_ > 0)) fps_ = 30;
}

bool VideoFileCamera::is_opened() const { return stream_.isOpened(); }

cv::Size VideoFileCamera::get_resolution() const {
  return {static_cast<int>(stream_.get(cv::CAP_PROP_FRAME_WIDTH)),
          static_cast<int>(stream_.get(cv::CAP_PROP_FRAME_HEIGHT))};
}

void VideoFileCamera::start() {
  started_ = std::chrono::steady_clock::now();
  frames_since_start_ = 0;
}

bool VideoFileCamera::grab() {
  // A camera delivers frame n at n / fps after it started; grabs in between wait for it.
  const auto due = started_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                  std::chrono::duration<double>(frames_since_start_ / fps_));
  // At 30 fps, frame 60 is due 2 s after start. A late call does not wait, so playback catches up.
  std::this_thread::sleep_until(due);
  bool success = stream_.grab();
  if (!success) {
    // At the end of the file, rewind and try once more; the pacing count runs on.
    stream_.set(cv::CAP_PROP_POS_FRAMES, 0);
    success = stream_.grab();
  }
  if (success) {
    ++frames_read_;
    ++frames_since_start_;
  }
  return success;
}

bool VideoFileCamera::retrieve(cv::Mat& frame) { return stream_.retrieve(frame); }

void VideoFileCamera::stop() { stream_.release(); }

}  // namespace orvane::tracking
