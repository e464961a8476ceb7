#pragma once

namespace orvane::app {

// The operating systems whose folder and discovery rules differ.
enum class Platform { windows, macos, linux };

constexpr Platform current_platform() {
#if defined(_WIN32)
  return Platform::windows;
#elif defined(__APPLE__)
  return Platform::macos;
#else
  return Platform::linux;
#endif
}

}  // namespace orvane::app
