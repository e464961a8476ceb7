#pragma once

#include "orvane/projects/stop_request.h"
#include "orvane/projects/video_frames.h"
#include "orvane/tracking/capture_settings.h"

#include <opencv2/core/mat.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvane::window {

// Live tracking as the window drives it: the Detector in production.
class LiveTracking {
 public:
  virtual ~LiveTracking() = default;
  // Starts a live session; a running one is stopped first. A non-empty `video_file` stands in for
  // the camera of the settings, looped at its own frame rate; one that cannot be read throws
  // std::runtime_error naming it, and nothing starts.
  virtual void process_webcam_stream(const tracking::CaptureSettings& capture_settings,
                                     const std::filesystem::path& video_file) = 0;
  // Ends the running session; does nothing when none runs.
  virtual void stop_webcam() = 0;
  // Replaces the live motion sender without a restart.
  virtual void setup_client(const std::string& address, int port) = 0;
  // Messages the live sessions sent so far, counted from their threads.
  virtual std::uint64_t messages_sent() const = 0;
  // Whether a session runs: a start whose camera did not open leaves none running.
  virtual bool is_processing() const = 0;
  // The running session's preview size in pixels.
  virtual cv::Size preview_size() const = 0;
  // The newest preview image (RGB) the session's frame loop stored, or null. Each is a new
  // image, never changed once stored, so the window may keep it.
  virtual std::shared_ptr<const cv::Mat> preview_image() const = 0;
};

// Whether a running playback moves the slider and the frame entry ("Update GUI during playback").
enum class GuiUpdate { during_play, at_end_only };

// Progress of the part of processing that runs in the window's process, in percent; called on
// the processing's own thread.
using ProcessingProgress = std::function<void(double percent)>;

// What a processing run wrote: the frame records, and what reading the video's stream found
// (frames that could not be decoded, a stream shorter than its container says).
struct ProcessedProject {
  std::size_t records = 0;
  projects::VideoFrameCount frames;
};

// Turns a video into a project folder: pictures in img and data.json. Throws std::exception
// with the reason; data.json is then not written. Once `stop` is raised it ends at its next
// frame with projects::ProcessingStopped, the previous project left as it was.
class VideoProcessing {
 public:
  virtual ~VideoProcessing() = default;
  virtual ProcessedProject process(const std::filesystem::path& video,
                                   const std::filesystem::path& output_dir,
                                   const ProcessingProgress& progress,
                                   const projects::StopRequest& stop) = 0;
};

// The message boxes and choosers the window shows; real dialogs in production.
class Prompts {
 public:
  virtual ~Prompts() = default;
  virtual void information(const std::string& title, const std::string& text) = 0;
  virtual void warning(const std::string& title, const std::string& text) = 0;
  virtual void error(const std::string& title, const std::string& text) = 0;
  // A yes-or-no question, No the default; true for Yes.
  virtual bool question(const std::string& title, const std::string& text) = 0;
  // A video file, or a folder; each chooser opens at `start`. Nothing when the user cancels.
  virtual std::optional<std::filesystem::path> choose_file(const std::string& title,
                                                           const std::filesystem::path& start) = 0;
  virtual std::optional<std::filesystem::path> choose_folder(
      const std::filesystem::path& start) = 0;
};

}  // namespace orvane::window
