#pragma once

#include "orvane/camera_finder/camera_device.h"

#include <linux/videodev2.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::camera_finder {

// The answers one device node gives to the capability, format and frame-size queries, so that
// recorded answers can stand in for a device.
class DeviceQueries {
 public:
  virtual ~DeviceQueries() = default;
  virtual std::optional<v4l2_capability> query_capability() = 0;  // QUERYCAP
  virtual std::vector<std::uint32_t> pixel_formats() = 0;         // ENUM_FMT
  virtual std::vector<v4l2_frmsizeenum> frame_sizes(
      std::uint32_t pixel_format) = 0;  // ENUM_FRAMESIZES
};

// A node that captures single-planar video, the kind OpenCV's V4L2 capture reads. Uses the node's
// own capabilities when the driver reports them (metadata nodes of UVC cameras share the card).
bool is_video_capture_node(const v4l2_capability& capability);

// The card name, which the driver need not terminate within its 32 bytes.
std::string card_name(const v4l2_capability& capability);

// "video3" gives 3: OpenCV's capture opens index N as /dev/videoN.
std::optional<int> opencv_index_of_node(std::string_view node_name);

// Frame sizes from the frame-size answers of all pixel formats, each once, by width then height.
// A stepwise or continuous range contributes the common sizes that lie on it.
std::vector<FrameSize> collect_frame_sizes(const std::vector<v4l2_frmsizeenum>& answers);

// The camera behind a node, or nothing when the node does not capture video.
std::optional<CameraDevice> describe_node(int index, DeviceQueries& queries);

}  // namespace orvane::camera_finder
