/*
 * Feeds the detector either from a video file chosen beforehand or from a webcam. The options
 * given to the detector call back into open(), which hands out the stored video once and otherwise
 * asks the camera opener passed at construction.
 */
#include "orvane/window/live_source.h"

#include <stdexcept>

namespace orvane::window {

LiveSource::LiveSource(tracking::CameraOpener open_camera) : open_camera_(std::move(open_camera)) {}

tracking::DetectorOptions LiveSource::detector_options() {
  tracking::DetectorOptions options;
  // The callback holds this, so the object must outlive the options and their copies.
  options.open_camera = [this](int webcam_id, int api_backends) {
    return open(webcam_id, api_backends);
  };
  options.observer = this;
  return options;
}

void LiveSource::choose(const std::filesystem::path& video_file) {
  // Dropped first, so neither an empty path nor a failed open leaves an earlier video behind.
  chosen_video_.reset();
  if (video_file.empty()) return;
  auto video = std::make_unique<tracking::VideoFileCamera>(video_file);
  if (!video->is_opened()) throw std::runtime_error("cannot open video " + video_file.string());
  chosen_video_ = std::move(video);
}

std::unique_ptr<tracking::FrameReader> LiveSource::open(int webcam_id, int api_backends) {
  // The move empties the member, so the next open() without a new choose() goes to the camera.
  if (chosen_video_) return std::move(chosen_video_);
  return open_camera_(webcam_id, api_backends);
}

}  // namespace orvane::window
