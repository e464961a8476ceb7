#pragma once

#include "orvane/camera_finder/camera_device.h"

#include <string>
#include <vector>

namespace orvane::camera_finder {

// The discovery record: connected_cameras (name to index) and camera_supported_resolutions
// (index as text to "W H" texts), in the devices' order. A name that repeats gets " (2)",
// " (3)"... so that every camera keeps its own entry.
std::string discovery_record_json(const std::vector<CameraDevice>& devices);

}  // namespace orvane::camera_finder
