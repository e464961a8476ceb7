#include "orvane/camera_finder/v4l2_capabilities.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace orvane::camera_finder {

namespace {

// Sizes offered from a stepwise or continuous range.
constexpr FrameSize common_sizes[] = {
    {160, 120},  {320, 180},  {320, 240},  {424, 240},   {640, 360},   {640, 480},
    {800, 448},  {800, 600},  {848, 480},  {960, 540},   {1024, 576},  {1024, 768},
    {1280, 720}, {1280, 960}, {1600, 896}, {1920, 1080}, {2560, 1440}, {3840, 2160},
};

bool on_range(std::uint32_t value, std::uint32_t min, std::uint32_t max, std::uint32_t step) {
  if (value < min || value > max) return false;
  return step <= 1 || (value - min) % step == 0;
}

}  // namespace

bool is_video_capture_node(const v4l2_capability& capability) {
  const std::uint32_t caps = (capability.capabilities & V4L2_CAP_DEVICE_CAPS) != 0
                                 ? capability.device_caps
                                 : capability.capabilities;
  return (caps & V4L2_CAP_VIDEO_CAPTURE) != 0;
}

std::string card_name(const v4l2_capability& capability) {
  const auto* card = reinterpret_cast<const char*>(capability.card);
  return std::string(card, strnlen(card, sizeof capability.card));
}

std::optional<int> opencv_index_of_node(std::string_view node_name) {
  constexpr std::string_view prefix = "video";
  if (!node_name.starts_with(prefix) || node_name.size() == prefix.size()) return std::nullopt;
  const auto digits = node_name.substr(prefix.size());
  if (digits.front() < '0' || digits.front() > '9') return std::nullopt;
  int index = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return index;
}

std::vector<FrameSize> collect_frame_sizes(const std::vector<v4l2_frmsizeenum>& answers) {
  std::vector<FrameSize> sizes;
  for (const auto& answer : answers) {
    if (answer.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
      sizes.push_back(
          {static_cast<int>(answer.discrete.width), static_cast<int>(answer.discrete.height)});
      continue;
    }
    const auto& range = answer.stepwise;
    const bool continuous = answer.type == V4L2_FRMSIZE_TYPE_CONTINUOUS;
    for (const auto& size : common_sizes) {
      const auto w = static_cast<std::uint32_t>(size.width);
      const auto h = static_cast<std::uint32_t>(size.height);
      if (on_range(w, range.min_width, range.max_width, continuous ? 1 : range.step_width) &&
          on_range(h, range.min_height, range.max_height, continuous ? 1 : range.step_height)) {
        sizes.push_back(size);
      }
    }
  }
  std::sort(sizes.begin(), sizes.end());
  sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
  return sizes;
}

std::optional<CameraDevice> describe_node(int index, DeviceQueries& queries) {
  const auto capability = queries.query_capability();
  if (!capability || !is_video_capture_node(*capability)) return std::nullopt;
  std::vector<v4l2_frmsizeenum> answers;
  for (const auto format : queries.pixel_formats()) {
    const auto sizes = queries.frame_sizes(format);
    answers.insert(answers.end(), sizes.begin(), sizes.end());
  }
  return CameraDevice{card_name(*capability), index, collect_frame_sizes(answers)};
}

}  // namespace orvane::camera_finder
