#pragma once

#include "orvane/tracking/detector.h"
#include "orvane/tracking/video_file_camera.h"
#include "orvane/tracking/webcam.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>

namespace orvane::window {

// What the window's live sessions read, and how many messages they sent. The Detector is made
// with detector_options(); before each start the window chooses the camera or a video file.
class LiveSource : public tracking::SessionObserver {
 public:
  explicit LiveSource(tracking::CameraOpener open_camera = tracking::open_webcam);

  // The opener and observer for the Detector, which this object must outlive.
  tracking::DetectorOptions detector_options();

  // The next session reads `video_file`, looped at its own frame rate, or the camera of its
  // capture settings when the path is empty. Throws std::runtime_error naming a file that does
  // not open, which the Detector would only report on standard output.
  void choose(const std::filesystem::path& video_file);

  std::uint64_t messages_sent() const { return messages_sent_.load(); }

  // tracking::SessionObserver, on the session's threads.
  void frame_accepted(int64_t) override {}
  void message_sent(std::string_view, std::string_view, int64_t) override { ++messages_sent_; }

 private:
  std::unique_ptr<tracking::FrameReader> open(int webcam_id, int api_backends);

  tracking::CameraOpener open_camera_;
  std::unique_ptr<tracking::VideoFileCamera> chosen_video_;
  std::atomic<std::uint64_t> messages_sent_{0};
};

}  // namespace orvane::window
