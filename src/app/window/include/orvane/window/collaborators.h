#pragma once

#include "orvane/projects/project_folder.h"
#include "orvane/tracking/capture_settings.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace orvane::window {

class FrameCanvas;

// Live tracking as the window drives it: the Detector in production.
class LiveTracking {
 public:
  virtual ~LiveTracking() = default;
  // Starts a live session; a running one is stopped first.
  virtual void process_webcam_stream(const tracking::CaptureSettings& capture_settings) = 0;
  // Ends the running session; does nothing when none runs.
  virtual void stop_webcam() = 0;
  // Replaces the live motion sender without a restart.
  virtual void setup_client(const std::string& address, int port) = 0;
};

// Whether a running playback moves the slider and the frame entry.
enum class GuiUpdate { during_play, at_end_only };

// Project playback as the window drives it: the Sender in production.
class ProjectPlayback {
 public:
  virtual ~ProjectPlayback() = default;
  virtual void setup_client(const std::string& address, int port) = 0;
  virtual void set_project_dir(const std::filesystem::path& project_dir) = 0;
  // Checks the corrections, stores them in fix_string_entries, loads data.json and applies them.
  // False when a correction was refused; the playback has then shown why and changed nothing.
  virtual bool read_data(const projects::FixStringEntries& entries) = 0;
  // Frames of the loaded project; 0 before one is loaded.
  virtual std::size_t frame_count() const = 0;
  // Shows the frame's picture on the canvas and sends the frame.
  virtual void interactive(FrameCanvas& canvas, int frame) = 0;
  // Timed playback from `frame` on the window's timer. It reports the frame number it reaches
  // through `set_frame_number` and calls `stop_handling` once at its end.
  virtual void send_all_data(int frame, GuiUpdate gui_update,
                             std::function<void(int)> set_frame_number,
                             std::function<void()> stop_handling) = 0;
  virtual bool is_playing() const = 0;
  virtual void set_playing(bool playing) = 0;
  virtual double fps() const = 0;
  virtual void set_fps(double fps) = 0;
};

// Progress of the part of processing that runs in the window's process, in percent.
using ProcessingProgress = std::function<void(double percent)>;

// Turns a video into a project folder: pictures in img and data.json. Returns the number of
// frame records written. Throws std::exception with the reason; data.json is then not written.
class VideoProcessing {
 public:
  virtual ~VideoProcessing() = default;
  virtual std::size_t process(const std::filesystem::path& video,
                              const std::filesystem::path& output_dir,
                              const ProcessingProgress& progress) = 0;
};

// The message boxes and choosers the window shows; real dialogs in production.
class Prompts {
 public:
  virtual ~Prompts() = default;
  virtual void information(const std::string& title, const std::string& text) = 0;
  virtual void warning(const std::string& title, const std::string& text) = 0;
  virtual void error(const std::string& title, const std::string& text) = 0;
  // Nothing when the user cancels.
  virtual std::optional<std::filesystem::path> choose_file(const std::string& title,
                                                           const std::filesystem::path& start) = 0;
  virtual std::optional<std::filesystem::path> choose_folder() = 0;
};

}  // namespace orvane::window
