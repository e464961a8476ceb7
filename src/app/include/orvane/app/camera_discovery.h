#pragma once

#include "orvane/app/log.h"
#include "orvane/app/platform.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace orvane::app {

// One backend's discovery record, member order kept: the default camera depends on it.
using DiscoveryRecord = nlohmann::ordered_json;

// Backend name to its accepted discovery record; a backend without one is absent.
using CameraInfo = std::map<std::string, DiscoveryRecord>;

struct DiscoveryConfig {
  Platform platform = current_platform();
  std::filesystem::path resource_path;
  std::filesystem::path log_file_path;  // the per-user folder
  std::chrono::milliseconds time_limit{30000};
};

struct DiscoveryResult {
  CameraInfo camera_info;
  bool directshow_available = false;
  bool webcam_available = false;
  int capture_api_backends = 0;
  // The stored choice, or the default camera and resolution (camera 0 without a webcam).
  int webcam_id = 0;
  std::string current_resolution;
  bool flip_h = true;
  bool flip_v = false;
  // The video file chosen to stand in for the camera; empty for the camera.
  std::filesystem::path video_file;
};

// camera_finder.exe on Windows, camera_finder elsewhere, in the resource folder.
std::filesystem::path camera_finder_path(Platform platform,
                                         const std::filesystem::path& resource_path);

// A non-empty object whose connected_cameras and camera_supported_resolutions each have at
// least one member.
bool passes_acceptance_test(const DiscoveryRecord& value);

// Why an accepted record cannot be used (an index that is not a whole number, a resolution list
// that is not a list of texts), or the empty text when it can.
std::string record_defect(const DiscoveryRecord& record);

// A whole number, or a text holding a decimal whole number.
std::optional<int> camera_index_value(const nlohmann::ordered_json& value);

// Runs camera_finder per backend, salvages records it left in files, chooses the default
// backend, camera and resolution and applies selected_camera.txt. The caller has checked that
// camera_finder exists.
DiscoveryResult discover_cameras(const DiscoveryConfig& config, Log& log);

}  // namespace orvane::app
