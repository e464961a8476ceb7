#include "orvane/projects/sender.h"

#include "orvane/diagnostics/contract_lines.h"
#include "orvane/files/regular_file.h"
#include "orvane/projects/corrections.h"
#include "orvane/projects/project_data.h"
#include "orvane/protocol/motion_messages.h"

#include <QByteArrayView>
#include <QColor>
#include <QString>

#include <algorithm>
#include <cmath>

namespace orvane::projects {
namespace {

constexpr const char* kInvalidValue = "Invalid value";
constexpr const char* kInvalidFrameSet = "Invalid Frame Set";
constexpr const char* kNotAFrameNumber = "Not A Frame Number";
constexpr const char* kFrameBeyondLast = "Frame Beyond Last";
constexpr const char* kSendingFailed = "Sending failed";
constexpr const char* kSendingFailedMessage = "Sending failed message";
constexpr int kPlaceholderWidth = 640;
constexpr int kPlaceholderHeight = 360;
// An 8K frame's JPEG at the highest quality stays well below this.
constexpr std::size_t kMaxPictureBytes = std::size_t{64} << 20;

// Records are sent as stored.
static_assert(kPoseValues == protocol::kPlaybackPoseValues);
static_assert(kHandValues == protocol::kHandValues);
static_assert(kFaceValues == protocol::kFaceValues);

std::vector<float> narrowed(const std::vector<double>& values) {
  return std::vector<float>(values.begin(), values.end());
}

QImage placeholder_picture() {
  QImage picture(kPlaceholderWidth, kPlaceholderHeight, QImage::Format_RGB32);
  picture.fill(QColor(0xC8, 0xC8, 0xC8));
  return picture;
}

}  // namespace

Sender::Sender(LabelTable labels, ShowError show_error, diagnostics::Diagnostics& diagnostics)
    : labels_(std::move(labels)), show_error_(std::move(show_error)), diagnostics_(diagnostics) {
  tick_timer_.setSingleShot(true);
  tick_timer_.setTimerType(Qt::PreciseTimer);
  tick_timer_.setInterval(1);
  QObject::connect(&tick_timer_, &QTimer::timeout, &tick_timer_, [this] { process_new_frame(); });
}

void Sender::setup_client(const std::string& address, int port) {
  diagnostics_.info(diagnostics::playback_target_line(address, port));
  client_ = std::make_shared<const protocol::MotionSender>(protocol::MotionTarget{address, port});
  // A failure at the new target is news again.
  send_failure_shown_ = false;
}

void Sender::set_project_dir(std::filesystem::path project_dir) {
  output_dir_ = std::move(project_dir);
}

void Sender::set_fps(double fps) {
  if (!(fps > 0) || !std::isfinite(fps))
    throw std::invalid_argument("playback frame rate must be a positive number, got " +
                                std::to_string(fps));
  fps_ = fps;
}

std::string Sender::label(const std::string& key, const std::string& english) const {
  auto found = labels_.find(key);
  return found != labels_.end() ? found->second : english;
}

std::string Sender::refusal_text(const CorrectionRefusal& refusal) const {
  std::string reason;
  switch (refusal.error.kind) {
    case FrameSetError::Kind::invalid_range:
      reason = label(kInvalidFrameSet, "The start and end frame are not set correctly.");
      break;
    case FrameSetError::Kind::not_a_frame_number:
      reason =
          label(kNotAFrameNumber, "This is neither a frame number nor a range of frame numbers.");
      break;
    case FrameSetError::Kind::beyond_last_frame:
      reason = label(kFrameBeyondLast, "This lies beyond the last frame of the project.");
      break;
  }
  // The correction's name is its key in the label table.
  return label(refusal.name, refusal.name) + ": \"" + refusal.error.item + "\"\n" + reason;
}

bool Sender::read_data(const FixStringEntries& entries) {
  diagnostics_.info("ignore_strs: '" + entries.discard_left + "', '" + entries.discard_right +
                    "', '" + entries.keep_left + "', '" + entries.keep_right + "'");
  if (output_dir_.empty()) throw ProjectDataError("no project folder has been set");

  auto refuse = [&](const CorrectionRefusal& refusal) {
    if (show_error_) show_error_(label(kInvalidValue, kInvalidValue), refusal_text(refusal));
    return false;
  };

  auto parsed = parse_corrections(entries);
  if (auto* refusal = std::get_if<CorrectionRefusal>(&parsed)) return refuse(*refusal);
  const auto& corrections = std::get<HandCorrections>(parsed);

  // Everything is checked before anything is written or replaced.
  FrameRecords frames = read_project_data_file(data_file_path(output_dir_));
  if (auto beyond = find_correction_beyond(corrections, frames.size())) return refuse(*beyond);
  write_fix_string_entries(output_dir_, entries);

  CorrectedFrames corrected = apply_corrections(std::move(frames), corrections);
  frame_to_detected_points_ = std::move(corrected.records);
  lh_is_send_data_ = std::move(corrected.lh_is_send_data);
  rh_is_send_data_ = std::move(corrected.rh_is_send_data);
  return true;
}

void Sender::set_frames(FrameRecords frames) {
  lh_is_send_data_.assign(frames.size(), true);
  rh_is_send_data_.assign(frames.size(), true);
  frame_to_detected_points_ = std::move(frames);
}

void Sender::check(std::size_t frame, const char* address, const protocol::SendResult& result) {
  if (!result.ok())
    throw PlaybackError("frame " + std::to_string(frame) + ": " + address + ": " + result.error());
  ++messages_sent_;
}

void Sender::send_hand(std::size_t frame, const char* address, const std::vector<double>& hand) {
  if (hand.empty())
    check(frame, address, client_->send_empty(address));
  else
    check(frame, address, client_->send_blob(address, narrowed(hand)));
}

void Sender::send_data(std::size_t frame) {
  if (!client_) throw PlaybackError("no motion target has been set up");
  if (frame >= frame_to_detected_points_.size())
    throw PlaybackError("frame " + std::to_string(frame) + " is beyond the " +
                        std::to_string(frame_to_detected_points_.size()) +
                        " frames of the project");
  const FrameRecord& record = frame_to_detected_points_[frame];
  check(frame, protocol::kAuxAddress,
        client_->send(protocol::kAuxAddress, static_cast<float>(record.y_scale)));
  if (!record.face_lm.empty()) {
    std::vector<protocol::Argument> face;
    face.reserve(record.face_lm.size());
    for (double value : record.face_lm) face.emplace_back(static_cast<float>(value));
    check(frame, protocol::kFaceAddress, client_->send(protocol::kFaceAddress, face));
  }
  if (!record.blendshapes.empty())
    check(frame, protocol::kBlendshapesAddress,
          client_->send_blob(protocol::kBlendshapesAddress, narrowed(record.blendshapes)));
  if (record.pose_full.empty())
    check(frame, protocol::kPoseAddress, client_->send_empty(protocol::kPoseAddress));
  else
    check(frame, protocol::kPoseAddress,
          client_->send_blob(protocol::kPoseAddress, narrowed(record.pose_full)));
  if (lh_is_send_data_[frame]) send_hand(frame, protocol::kLeftHandAddress, record.lh);
  if (rh_is_send_data_[frame]) send_hand(frame, protocol::kRightHandAddress, record.rh);
}

void Sender::interactive(Canvas& canvas, std::size_t frame) {
  diagnostics_.progress(diagnostics::shown_frame_line(frame));
  if (frame >= frame_to_detected_points_.size())
    throw PlaybackError("frame " + std::to_string(frame) + " is beyond the " +
                        std::to_string(frame_to_detected_points_.size()) +
                        " frames of the project");
  const std::filesystem::path path = picture_path(output_dir_, frame);
  QImage picture;
  std::string why = "not a picture";
  try {
    // Only a regular file of a sane size: a FIFO or a device in img/ must not stall the window.
    const std::string bytes = files::read_regular_file(path, kMaxPictureBytes);
    picture.loadFromData(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  } catch (const files::FileRefused& refused) {
    why = refused.what();
  }
  if (picture.isNull()) {
    diagnostics_.info("Picture missing or unreadable, showing a placeholder: " + path.string() +
                      ": " + why);
    picture = placeholder_picture();
  }
  displayed_img_ = std::move(picture);
  canvas.show_picture(displayed_img_);
  send_reporting_failure(frame);
}

void Sender::send_reporting_failure(std::size_t frame) {
  try {
    send_data(frame);
    send_failure_shown_ = false;
  } catch (const std::exception& failure) {
    diagnostics_.error(std::string("Sending failed: ") + failure.what());
    if (send_failure_shown_) return;
    // One box for a run of failures: stepping or playing on must not bring one per frame.
    send_failure_shown_ = true;
    if (show_error_)
      show_error_(
          label(kSendingFailed, kSendingFailed),
          label(kSendingFailedMessage, "Motion data could not be sent.") + "\n\n" + failure.what());
  }
}

Sender::Clock::time_point Sender::due_time(std::size_t frame) const {
  return start_time_ + std::chrono::duration_cast<Clock::duration>(
                           std::chrono::duration<double>(frame * frame_period_seconds_));
}

void Sender::send_all_data(std::size_t current_frame,
                           std::function<void(std::size_t)> set_frame_number,
                           bool update_gui_during_playback, std::function<void()> stop_handling) {
  frame_counter_ = current_frame;
  frame_period_seconds_ = 1.0 / fps_;
  set_frame_number_ = std::move(set_frame_number);
  update_gui_during_playback_ = update_gui_during_playback;
  stop_handling_ = std::move(stop_handling);
  // Frame k is due at start_time_ + k periods, so the current frame is due now.
  start_time_ =
      Clock::now() - std::chrono::duration_cast<Clock::duration>(
                         std::chrono::duration<double>(current_frame * frame_period_seconds_));
  process_new_frame();
}

void Sender::process_new_frame() {
  const std::size_t count = frame_to_detected_points_.size();
  // Frames are never skipped: one overdue frame per tick until the schedule is met again.
  if (frame_counter_ < count && Clock::now() > due_time(frame_counter_)) {
    send_reporting_failure(frame_counter_);
    ++frame_counter_;
    if (update_gui_during_playback_ && set_frame_number_)
      set_frame_number_(std::min(frame_counter_, count - 1));
  }
  if (is_playing_ && frame_counter_ < count) {
    tick_timer_.start();
    return;
  }
  // The shared frame number stays within the project, as the slider bounds it.
  if (set_frame_number_) set_frame_number_(count == 0 ? 0 : std::min(frame_counter_, count - 1));
  // Taken out first: the stop handling may start playback again, which replaces it.
  std::function<void()> stop = std::move(stop_handling_);
  stop_handling_ = nullptr;
  if (stop) stop();
}

}  // namespace orvane::projects
