#pragma once

#include <cstdint>
#include <string_view>

namespace orvane::tracking {

// Watches a live session from its threads, for measurements; must not block.
class SessionObserver {
 public:
  virtual ~SessionObserver() = default;
  // On the frame loop, for every frame that passed the pacing.
  virtual void frame_accepted(int64_t timestamp_ms) = 0;
  // After each message went out; `function_name` is the handler or the frame loop that sent it.
  virtual void message_sent(std::string_view function_name, std::string_view address,
                            int64_t frame_timestamp_ms) = 0;
};

}  // namespace orvane::tracking
