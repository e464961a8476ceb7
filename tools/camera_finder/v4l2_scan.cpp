#include "orvane/camera_finder/v4l2_scan.h"

#include "orvane/camera_finder/v4l2_capabilities.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

namespace orvane::camera_finder {

namespace fs = std::filesystem;

namespace {

int retrying_ioctl(int fd, unsigned long request, void* argument) {
  int result = 0;
  do {
    result = ioctl(fd, request, argument);
  } while (result == -1 && errno == EINTR);
  return result;
}

class Ioctls : public DeviceQueries {
 public:
  explicit Ioctls(int fd) : fd_(fd) {}

  std::optional<v4l2_capability> query_capability() override {
    v4l2_capability capability{};
    if (retrying_ioctl(fd_, VIDIOC_QUERYCAP, &capability) == -1) return std::nullopt;
    return capability;
  }

  std::vector<std::uint32_t> pixel_formats() override {
    std::vector<std::uint32_t> formats;
    for (std::uint32_t i = 0;; ++i) {
      v4l2_fmtdesc description{};
      description.index = i;
      description.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      if (retrying_ioctl(fd_, VIDIOC_ENUM_FMT, &description) == -1) break;
      formats.push_back(description.pixelformat);
    }
    return formats;
  }

  std::vector<v4l2_frmsizeenum> frame_sizes(std::uint32_t pixel_format) override {
    std::vector<v4l2_frmsizeenum> answers;
    for (std::uint32_t i = 0;; ++i) {
      v4l2_frmsizeenum size{};
      size.index = i;
      size.pixel_format = pixel_format;
      if (retrying_ioctl(fd_, VIDIOC_ENUM_FRAMESIZES, &size) == -1) break;
      answers.push_back(size);
      // A range is reported once, at index 0.
      if (size.type != V4L2_FRMSIZE_TYPE_DISCRETE) break;
    }
    return answers;
  }

 private:
  int fd_;
};

}  // namespace

std::vector<CameraDevice> scan_v4l2_devices(const fs::path& device_folder,
                                            std::ostream& diagnostics) {
  std::map<int, fs::path> nodes;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(device_folder, error)) {
    if (const auto index = opencv_index_of_node(entry.path().filename().string())) {
      nodes[*index] = entry.path();
    }
  }
  if (error)
    diagnostics << "cannot list " << device_folder.string() << ": " << error.message() << '\n';

  std::vector<CameraDevice> devices;
  for (const auto& [index, node] : nodes) {
    const int fd = open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd == -1) {
      diagnostics << "cannot open " << node.string() << ": " << std::strerror(errno) << '\n';
      continue;
    }
    Ioctls queries(fd);
    auto device = describe_node(index, queries);
    close(fd);
    if (!device) continue;
    if (device->frame_sizes.empty()) {
      diagnostics << node.string() << " (" << device->name << ") reports no frame size; skipped\n";
      continue;
    }
    devices.push_back(std::move(*device));
  }
  return devices;
}

}  // namespace orvane::camera_finder
