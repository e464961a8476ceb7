#include "track_arguments.h"

#include "tool_arguments.h"

#include <map>
#include <string_view>

namespace orvane::track {
namespace {

std::optional<cv::Size> parse_resolution(std::string_view text) {
  const auto x = text.find('x');
  if (x == std::string_view::npos) return std::nullopt;
  const auto width = tools::parse_number<int>(text.substr(0, x));
  const auto height = tools::parse_number<int>(text.substr(x + 1));
  if (!width || !height || *width <= 0 || *height <= 0) return std::nullopt;
  return cv::Size{*width, *height};
}

// OpenCV flip codes.
const std::map<std::string_view, int> kFlipCodes = {{"h", 1}, {"v", 0}, {"hv", -1}};

constexpr int kLargestPort = 65535;

constexpr std::string_view kOptions[] = {"--camera",       "--video", "--resolution",
                                         "--capture-mode", "--flip",  "--target"};

bool is_option(std::string_view text) {
  for (std::string_view option : kOptions)
    if (text == option) return true;
  return false;
}

// Fills `settings` from the option's value; returns what is wrong with the value, or nothing.
std::optional<std::string> apply_option(std::string_view option, std::string_view value,
                                        TrackArguments& arguments, bool& source_given) {
  auto& settings = arguments.settings;
  const std::string quoted = "\"" + std::string(value) + "\"";
  if (option == "--camera" || option == "--video") {
    if (source_given) return "give one of --camera and --video, once";
    source_given = true;
    if (option == "--video") {
      if (value.empty()) return "--video needs a file name";
      arguments.source = VideoSource{std::string(value)};
      return std::nullopt;
    }
    const auto index = tools::parse_number<int>(value);
    if (!index || *index < 0) return "--camera takes a camera index (0, 1, ...), not " + quoted;
    arguments.source = CameraSource{*index};
  } else if (option == "--resolution") {
    const auto size = parse_resolution(value);
    if (!size) return "--resolution takes WIDTHxHEIGHT in pixels, such as 1280x720, not " + quoted;
    settings.resolution = *size;
  } else if (option == "--capture-mode") {
    if (value != "Max" && value != "High" && value != "Low")
      return "--capture-mode takes Max, High or Low, not " + quoted;
    settings.capture_mode = std::string(value);
  } else if (option == "--flip") {
    const auto code = kFlipCodes.find(value);
    if (code == kFlipCodes.end()) return "--flip takes h, v or hv, not " + quoted;
    settings.flip_code = code->second;
  } else if (option == "--target") {
    const auto colon = value.rfind(':');
    const auto port = colon == std::string_view::npos
                          ? std::nullopt
                          : tools::parse_number<int>(value.substr(colon + 1));
    if (!port || *port < 1 || *port > kLargestPort || colon == 0)
      return "--target takes ADDRESS:PORT, such as 127.0.0.1:39540, not " + quoted;
    settings.ip_address = std::string(value.substr(0, colon));
    settings.port = *port;
  }
  return std::nullopt;
}

}  // namespace

ParsedArguments parse_track_arguments(int argc, const char* const* argv) {
  TrackArguments arguments;
  arguments.settings.hide_webcam = true;
  bool source_given = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    if (option == "--help" || option == "-h") return HelpRequest{};
    if (!is_option(option))
      return ArgumentError{"unknown argument \"" + std::string(option) + "\""};
    if (i + 1 >= argc) return ArgumentError{std::string(option) + " needs a value"};
    if (auto complaint = apply_option(option, argv[i + 1], arguments, source_given))
      return ArgumentError{*complaint};
    ++i;
  }
  if (const auto* camera = std::get_if<CameraSource>(&arguments.source))
    arguments.settings.webcam_id = camera->index;
  return arguments;
}

std::string describe(const FrameSource& source) {
  if (const auto* video = std::get_if<VideoSource>(&source)) return "video " + video->path.string();
  return "camera " + std::to_string(std::get<CameraSource>(source).index);
}

}  // namespace orvane::track
