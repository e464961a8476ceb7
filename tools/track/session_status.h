#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "orvane/tracking/detector.h"

namespace orvane::track {

// Counts what a live session does between two status lines: frames that passed the pacing, and
// landmarker results that went out, per model. Called from the session's threads; never blocks.
class SessionStatus : public tracking::SessionObserver {
 public:
  void frame_accepted(int64_t timestamp_ms) override;
  void message_sent(std::string_view function_name, std::string_view address,
                    int64_t frame_timestamp_ms) override;

  // One status line for the `elapsed_s` since the last one; the counts start again from zero.
  std::string take_line(double elapsed_s, std::string_view target);

 private:
  std::atomic<int64_t> accepted_frames_{0};
  std::atomic<int64_t> pose_results_{0};
  std::atomic<int64_t> hand_results_{0};
  std::atomic<int64_t> face_results_{0};
};

}  // namespace orvane::track
