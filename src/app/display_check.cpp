#include "orvane/app/display_check.h"

#include <algorithm>

namespace orvane::app {

namespace {

std::string variable(const EnvironmentReader& environment, const char* name) {
  return environment(name).value_or("");
}

// The platform Qt loads first: -platform on the command line, then QT_QPA_PLATFORM, whose
// value may list fallbacks after ';'.
std::string chosen_platform(const EnvironmentReader& environment,
                            const std::vector<std::string>& arguments) {
  const auto flag = std::find(arguments.begin(), arguments.end(), "-platform");
  if (flag != arguments.end() && flag + 1 != arguments.end()) return *(flag + 1);
  return variable(environment, "QT_QPA_PLATFORM");
}

// X11, Qt's choice when none is named. Wayland is left to Qt: its client library finds a
// compositor's default socket without WAYLAND_DISPLAY.
bool needs_x11(const std::string& platform) {
  const std::string first = platform.substr(0, platform.find(';'));
  return first.empty() || first == "xcb";
}

}  // namespace

std::optional<std::string> missing_display(const EnvironmentReader& environment,
                                           const std::vector<std::string>& arguments) {
#if defined(_WIN32) || defined(__APPLE__)
  (void)environment;
  (void)arguments;
  return std::nullopt;
#else
  const std::string platform = chosen_platform(environment, arguments);
  if (!needs_x11(platform) || !variable(environment, "DISPLAY").empty() ||
      !variable(environment, "WAYLAND_DISPLAY").empty())
    return std::nullopt;
  return "no display: DISPLAY and WAYLAND_DISPLAY are unset and QT_QPA_PLATFORM is " +
         (platform.empty() ? std::string("unset") : "\"" + platform + "\"") +
         "; start orvane in a desktop session, or set QT_QPA_PLATFORM=offscreen to run it "
         "without a screen";
#endif
}

}  // namespace orvane::app
