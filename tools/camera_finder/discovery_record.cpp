#include "orvane/camera_finder/discovery_record.h"

#include <nlohmann/json.hpp>

namespace orvane::camera_finder {

std::string discovery_record_json(const std::vector<CameraDevice>& devices) {
  nlohmann::ordered_json cameras = nlohmann::ordered_json::object();
  nlohmann::ordered_json resolutions = nlohmann::ordered_json::object();
  for (const auto& device : devices) {
    std::string name = device.name;
    for (int copy = 2; cameras.contains(name); ++copy) {
      name = device.name + " (" + std::to_string(copy) + ")";
    }
    cameras[name] = device.index;
    auto& list = resolutions[std::to_string(device.index)] = nlohmann::ordered_json::array();
    for (const auto& size : device.frame_sizes) {
      list.push_back(std::to_string(size.width) + " " + std::to_string(size.height));
    }
  }
  nlohmann::ordered_json record;
  record["connected_cameras"] = cameras;
  record["camera_supported_resolutions"] = resolutions;
  return record.dump();
}

}  // namespace orvane::camera_finder
