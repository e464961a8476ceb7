#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "orvane/tracking/capture_settings.h"

namespace orvane::track {

inline constexpr const char* kUsage =
    "usage: orvane-track [--camera INDEX | --video FILE] [--resolution WxH]\n"
    "                    [--capture-mode Max|High|Low] [--flip h|v|hv] [--target ADDRESS:PORT]\n"
    "  Runs a live session without the window: detects body, hands and face in the camera's\n"
    "  frames and sends them to the motion target. Prints a status line each second on standard\n"
    "  error; SIGINT (Ctrl-C) or SIGTERM ends it, releasing the camera, with exit status 0.\n"
    "  --camera INDEX       camera index (default 0)\n"
    "  --video FILE         a video file played at its own frame rate, looped, instead of a "
    "camera\n"
    "  --resolution WxH     requested camera frame size (default 1280x720)\n"
    "  --capture-mode MODE  Max, High or Low: how often frames are taken (default High)\n"
    "  --flip h|v|hv        mirror the frames horizontally, vertically or both (default none)\n"
    "  --target ADDR:PORT   motion target (default 127.0.0.1:39540)\n"
    "  The model files are read from this program's folder.\n"
    "  Exit status 1: the camera, the video or a model could not be opened; 2: wrong arguments.\n";

// What the session reads frames from.
struct CameraSource {
  int index = 0;
};
struct VideoSource {
  std::filesystem::path path;
};
using FrameSource = std::variant<CameraSource, VideoSource>;

struct TrackArguments {
  FrameSource source = CameraSource{};
  // Everything but the camera index, which the source carries.
  tracking::CaptureSettings settings;
};

// The usage was asked for.
struct HelpRequest {};
// A complaint about the command line, one line naming the argument.
struct ArgumentError {
  std::string message;
};

using ParsedArguments = std::variant<TrackArguments, HelpRequest, ArgumentError>;

ParsedArguments parse_track_arguments(int argc, const char* const* argv);

// "camera 0" or "video FILE", for messages.
std::string describe(const FrameSource& source);

}  // namespace orvane::track
