/*
 * Turns the texts and switches of a capture choice into the values tracking starts from.
 * Resolutions travel as text: update_resolution_options writes the "W x H" form, and
 * get_current_resolution splits it again at the first x. get_capture_settings joins the parsed
 * size and the flip code with the fields it copies unchanged. No state is kept between calls.
 */
#include "orvane/window/capture_choice.h"

#include <charconv>
#include <stdexcept>
#include <string_view>

namespace orvane::window {

namespace {

std::string_view strip(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// The whole stripped text must be one number that fits an int: " 360" gives 360, while "360p"
// stops before the end and gives nothing. A minus sign is accepted, so callers get no promise of a
// positive value.
std::optional<int> decimal(std::string_view text) {
  text = strip(text);
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::array<int, 2> get_current_resolution(const std::string& current_resolution) {
  const auto x = current_resolution.find('x');
  const auto width = resolution_width(current_resolution);
  // Without an x, npos + 1 would wrap to 0 and the whole text would be read as the height.
  const auto height = x == std::string::npos
                          ? std::nullopt
                          : decimal(std::string_view(current_resolution).substr(x + 1));
  if (!width || !height) throw std::invalid_argument("not a resolution: " + current_resolution);
  return {*width, *height};
}

std::optional<int> resolution_width(const std::string& current_resolution) {
  const auto x = current_resolution.find('x');
  if (x == std::string::npos) return std::nullopt;
  return decimal(std::string_view(current_resolution).substr(0, x));
}

std::optional<int> get_flip_code(bool flip_h, bool flip_v) {
  // 0 is a real flip (top to bottom), so "no flip" has to be an empty optional, not 0.
  if (flip_h && flip_v) return -1;
  if (flip_h) return 1;
  if (flip_v) return 0;
  return std::nullopt;
}

std::vector<std::string> update_resolution_options(const std::vector<std::string>& resolutions,
                                                   std::string& current_resolution) {
  std::vector<std::string> options;
  for (const std::string& resolution : resolutions) {
    std::string option;
    for (char c : resolution) {
      // Expects one space between the numbers: "640 360" becomes "640 x 360".
      if (c == ' ')
        option += " x ";
      else
        option += c;
    }
    options.push_back(option);
  }
  bool listed = false;
  for (const auto& option : options) listed = listed || option == current_resolution;
  // With no options the current text stays as it was, even if it is empty.
  if (!listed && !options.empty()) current_resolution = options.front();
  return options;
}

tracking::CaptureSettings get_capture_settings(const CaptureChoice& choice) {
  tracking::CaptureSettings settings;
  settings.capture_mode = choice.capture_mode;
  settings.ip_address = choice.ip_address;
  settings.port = choice.port;
  settings.webcam_id = choice.webcam_id;
  // Throws std::invalid_argument for a malformed text, including the empty default of
  // CaptureChoice.
  const auto [width, height] = get_current_resolution(choice.current_resolution);
  settings.resolution = cv::Size(width, height);
  settings.hide_webcam = choice.hide_webcam;
  settings.api_backends = choice.api_backends;
  settings.flip_code = get_flip_code(choice.flip_h, choice.flip_v);
  return settings;
}

}  // namespace orvane::window
