#pragma once

#include "orvane/diagnostics/diagnostics.h"
#include "orvane/projects/canvas.h"
#include "orvane/projects/frame_record.h"
#include "orvane/projects/project_folder.h"
#include "orvane/protocol/motion_sender.h"

#include <QImage>
#include <QTimer>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvane::projects {

struct CorrectionRefusal;

// User-visible texts by key.
using LabelTable = std::map<std::string, std::string, std::less<>>;

// Shows an error message box with a title and a text; the window supplies it.
using ShowError = std::function<void(const std::string& title, const std::string& text)>;

// A frame that cannot be sent: beyond the project, no motion target yet, or a failed send.
class PlaybackError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Plays a project back to the receiver as OSC motion messages, one frame at a time or paced by
// a 1 ms timer on the event loop of the thread that owns it (the window's thread).
class Sender {
 public:
  Sender(LabelTable labels, ShowError show_error,
         diagnostics::Diagnostics& diagnostics = diagnostics::standard_streams());
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;

  // Prints the new target and replaces the motion sender; throws protocol::InvalidTarget for an
  // unusable address or port, keeping the old one. A failed send at the new target is shown
  // again.
  void setup_client(const std::string& address, int port);
  void set_project_dir(std::filesystem::path project_dir);
  const std::filesystem::path& output_dir() const { return output_dir_; }

  // Checks the four corrections, loads data.json, writes fix_string_entries and applies the
  // corrections. A refused correction (malformed range, not a frame number, beyond the last
  // frame) shows an error box and returns false; invalid project data throws
  // ProjectDataError. Either way nothing in memory or on disk changes.
  bool read_data(const FixStringEntries& entries);

  // Plays `frames` as they are, with no corrections and no project file: both hands are sent
  // in every frame. For records made in memory, such as tests' frames that no reader accepts.
  void set_frames(FrameRecords frames);

  // Sends one frame's messages: /MP/AUX, /MP/FACELM (separate floats), /MP/BS, /MP/POSEFULL,
  // then /MP/LH and /MP/RH unless the frame keeps that hand. Throws PlaybackError when one
  // cannot be sent.
  void send_data(std::size_t frame);

  // Shows the frame's picture on the canvas (a neutral placeholder when it is missing) and sends
  // the frame. A failed send, here or in playback, is printed and shown in one error box; later
  // failures are only printed until a send succeeds or the target changes.
  void interactive(Canvas& canvas, std::size_t frame);

  // Timed playback from `current_frame`: frame k is due k frame periods after the clock origin,
  // so `current_frame` goes out at once. `set_frame_number` receives the shared frame number
  // (during playback only when `update_gui_during_playback`); `stop_handling` is called once
  // when playback ends, after is_playing was cleared or the last frame was sent.
  void send_all_data(std::size_t current_frame, std::function<void(std::size_t)> set_frame_number,
                     bool update_gui_during_playback, std::function<void()> stop_handling);

  bool is_playing() const { return is_playing_; }
  void set_playing(bool playing) { is_playing_ = playing; }
  double fps() const { return fps_; }
  // Throws std::invalid_argument unless `fps` is a positive finite number.
  void set_fps(double fps);

  std::size_t frame_count() const { return frame_to_detected_points_.size(); }
  const FrameRecords& frame_to_detected_points() const { return frame_to_detected_points_; }
  const std::vector<bool>& lh_is_send_data() const { return lh_is_send_data_; }
  const std::vector<bool>& rh_is_send_data() const { return rh_is_send_data_; }
  const QImage& displayed_img() const { return displayed_img_; }
  // Messages that went out since the Sender was made, for a rate shown to the user.
  std::uint64_t messages_sent() const { return messages_sent_; }

 private:
  using Clock = std::chrono::steady_clock;

  void process_new_frame();
  void send_reporting_failure(std::size_t frame);
  Clock::time_point due_time(std::size_t frame) const;
  void send_hand(std::size_t frame, const char* address, const std::vector<double>& hand);
  void check(std::size_t frame, const char* address, const protocol::SendResult& result);
  std::string label(const std::string& key, const std::string& english) const;
  // Which correction entry is refused, its item as written, and why.
  std::string refusal_text(const CorrectionRefusal& refusal) const;

  LabelTable labels_;
  ShowError show_error_;
  diagnostics::Diagnostics& diagnostics_;
  bool send_failure_shown_ = false;
  bool is_playing_ = false;
  double fps_ = 29.97;
  QImage displayed_img_;
  std::filesystem::path output_dir_;
  std::shared_ptr<const protocol::MotionSender> client_;
  FrameRecords frame_to_detected_points_;
  std::vector<bool> lh_is_send_data_;
  std::vector<bool> rh_is_send_data_;
  std::uint64_t messages_sent_ = 0;

  // Timed playback.
  std::size_t frame_counter_ = 0;
  Clock::time_point start_time_;
  double frame_period_seconds_ = 0.0;
  std::function<void(std::size_t)> set_frame_number_;
  bool update_gui_during_playback_ = false;
  std::function<void()> stop_handling_;
  QTimer tick_timer_;
};

}  // namespace orvane::projects
