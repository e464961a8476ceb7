#pragma once

#include <stdexcept>

namespace orvane::tracking {

// A live session that could not start; the camera is released and nothing else is left running.
class SessionStartError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace orvane::tracking
