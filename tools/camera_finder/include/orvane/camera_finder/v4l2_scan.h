#pragma once

#include "orvane/camera_finder/camera_device.h"

#include <filesystem>
#include <ostream>
#include <vector>

namespace orvane::camera_finder {

// The video capture devices among the /dev/video* nodes of `device_folder`, by OpenCV index.
// Nodes that cannot be opened or queried are reported on `diagnostics` and skipped.
std::vector<CameraDevice> scan_v4l2_devices(const std::filesystem::path& device_folder,
                                            std::ostream& diagnostics);

}  // namespace orvane::camera_finder
