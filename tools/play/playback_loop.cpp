#include "playback_loop.h"

#include <QTimer>

#include <chrono>

namespace orvane::play_tool {

PlaybackLoop::PlaybackLoop(projects::Sender& sender, FrameRange range, Looping looping,
                           std::function<void()> finished)
    : sender_(sender),
      range_(range),
      looping_(looping),
      finished_(std::move(finished)),
      shown_frame_(range.first) {}

void PlaybackLoop::start() { play_round(); }

void PlaybackLoop::play_round() {
  state_ = State::playing;
  sender_.set_playing(true);
  sender_.send_all_data(
      range_.first, [this](std::size_t frame) { on_frame_number(frame); },
      /*update_gui_during_playback=*/true, [this] { on_round_end(); });
}

// After frame k went out the Sender reports k + 1, so a number past the range means its last
// frame was sent. A range ending at the project's last frame ends with the project instead.
void PlaybackLoop::on_frame_number(std::size_t frame) {
  shown_frame_ = std::min(frame, range_.last);
  if (frame > range_.last) sender_.set_playing(false);
}

void PlaybackLoop::on_round_end() {
  if (state_ == State::stopping || looping_ == Looping::once) {
    finish();
    return;
  }
  // The first frame follows the last one frame period later, as the next frame would.
  state_ = State::between_rounds;
  const auto period = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::duration<double>(1.0 / sender_.fps()));
  QTimer::singleShot(period, Qt::PreciseTimer, [this] {
    if (state_ == State::between_rounds) play_round();
  });
}

void PlaybackLoop::stop() {
  switch (state_) {
    case State::playing:
      state_ = State::stopping;
      sender_.set_playing(false);
      break;
    case State::between_rounds:
      finish();
      break;
    case State::stopping:
    case State::finished:
      break;
  }
}

void PlaybackLoop::finish() {
  state_ = State::finished;
  sender_.set_playing(false);
  if (finished_) finished_();
}

}  // namespace orvane::play_tool
