// orvane-track [--camera INDEX | --video FILE] ...: a live session without the window.

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>

#include "orvane/diagnostics/version.h"
#include "orvane/protocol/motion_sender.h"
#include "orvane/tracking/detector.h"
#include "orvane/tracking/video_file_camera.h"
#include "session_status.h"
#include "stop_signals.h"
#include "track_arguments.h"

namespace {

using namespace orvane;
using Clock = std::chrono::steady_clock;

constexpr int kExitFailed = 1;
constexpr int kExitWrongArguments = 2;
constexpr auto kStatusInterval = std::chrono::seconds(1);

// Waits until `deadline` for a stop signal; returns the signal, or 0 when the time came first.
int wait_for_stop_signal(const sigset_t& signals, Clock::time_point deadline) {
  for (;;) {
    const auto remaining = std::max(deadline - Clock::now(), Clock::duration::zero());
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(remaining);
    const timespec timeout{
        static_cast<time_t>(seconds.count()),
        static_cast<long>(std::chrono::nanoseconds(remaining - seconds).count())};
    const int signal = ::sigtimedwait(&signals, nullptr, &timeout);
    if (signal > 0) return signal;
    if (errno == EAGAIN) return 0;
  }
}

tracking::DetectorOptions detector_options(const track::FrameSource& source,
                                           track::SessionStatus& status) {
  tracking::DetectorOptions options;
  options.observer = &status;
  if (const auto* video = std::get_if<track::VideoSource>(&source)) {
    options.open_camera = [path = video->path](int, int) {
      auto camera = std::make_unique<tracking::VideoFileCamera>(path);
      if (!camera->is_opened()) throw std::runtime_error("cannot open video " + path.string());
      return camera;
    };
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  if (orvane::diagnostics::print_version_if_asked("orvane-track", argc, argv)) return 0;
  const auto parsed = track::parse_track_arguments(argc, argv);
  if (std::holds_alternative<track::HelpRequest>(parsed)) {
    std::cout << track::kUsage;
    return 0;
  }
  if (const auto* error = std::get_if<track::ArgumentError>(&parsed)) {
    std::cerr << "orvane-track: " << error->message << "\n" << track::kUsage;
    return kExitWrongArguments;
  }
  const auto& arguments = std::get<track::TrackArguments>(parsed);
  const std::string source = track::describe(arguments.source);
  const std::string target =
      arguments.settings.ip_address + ":" + std::to_string(arguments.settings.port);

  // Before any thread starts, so that every thread inherits the mask and the main loop alone
  // takes the stop signals.
  const sigset_t signals = orvane::tools::block_stop_signals();

  track::SessionStatus status;
  const auto model_folder = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  tracking::Detector detector(model_folder, detector_options(arguments.source, status));
  try {
    detector.process_webcam_stream(arguments.settings);
  } catch (const protocol::InvalidTarget& error) {
    std::cerr << "orvane-track: --target " << target << ": " << error.what() << std::endl;
    return kExitWrongArguments;
  } catch (const tracking::SessionStartError& error) {
    std::cerr << "orvane-track: " << error.what() << std::endl;
    return kExitFailed;
  }
  const cv::Size size = arguments.settings.resolution;
  std::cerr << "orvane-track: tracking " << source << " (requested " << size.width << "x"
            << size.height << ", capture mode " << arguments.settings.capture_mode
            << "), sending to " << target << "; Ctrl-C stops" << std::endl;

  auto last_line = Clock::now();
  int signal = 0;
  while (signal == 0) {
    signal = wait_for_stop_signal(signals, last_line + kStatusInterval);
    const auto now = Clock::now();
    if (signal != 0) break;
    std::cerr << status.take_line(std::chrono::duration<double>(now - last_line).count(), target)
              << std::endl;
    last_line = now;
  }
  detector.stop_webcam();
  std::cerr << "orvane-track: stopped by " << strsignal(signal) << "; " << source << " released"
            << std::endl;
  return 0;
}
