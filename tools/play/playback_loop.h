#pragma once

#include "orvane/projects/sender.h"
#include "play_options.h"

#include <cstddef>
#include <functional>

namespace orvane::play_tool {

// Plays a range of frames through the Sender's timed playback, the window's Play, and starts
// again at the first frame one frame period after the last when looping. Runs on the Qt event
// loop of the calling thread.
class PlaybackLoop {
 public:
  // `finished` is called once, when the range was played without looping or after stop().
  PlaybackLoop(projects::Sender& sender, FrameRange range, Looping looping,
               std::function<void()> finished);
  PlaybackLoop(const PlaybackLoop&) = delete;
  PlaybackLoop& operator=(const PlaybackLoop&) = delete;

  void start();
  // Ends playback at the Sender's next tick, or at once between two rounds of a loop.
  void stop();
  // The frame number the window's slider would show.
  std::size_t shown_frame() const { return shown_frame_; }

 private:
  enum class State { playing, between_rounds, stopping, finished };

  void play_round();
  void on_frame_number(std::size_t frame);
  void on_round_end();
  void finish();

  projects::Sender& sender_;
  FrameRange range_;
  Looping looping_;
  std::function<void()> finished_;
  State state_ = State::finished;
  std::size_t shown_frame_ = 0;
};

}  // namespace orvane::play_tool
