/*
 * Maps a capture mode name to an interval in milliseconds, about 16.7, 33.3 or 50; the match is
 * exact, case included, and other names throw.
 */
#include "orvane/tracking/capture_settings.h"

#include <stdexcept>
#include <string>

namespace orvane::tracking {

double capture_mode_interval_ms(std::string_view capture_mode) {
  if (capture_mode == "Max") return 1000.0 / 60.0;
  if (capture_mode == "High") return 1000.0 / 30.0;
  if (capture_mode == "Low") return 50.0;
  throw std::invalid_argument("unknown capture mode \"" + std::string(capture_mode) +
                              "\": expected \"Max\", \"High\" or \"Low\"");
}

}  // namespace orvane::tracking
