#include "orvane/app/camera_lists.h"

#include "orvane/app/capture_backend.h"
#include "orvane/files/regular_file.h"

#include <set>

namespace orvane::app {

namespace fs = std::filesystem;

namespace {

// A camera name and index per line of JSON.
constexpr std::size_t kMaxRemappingBytes = 1 << 20;

nlohmann::ordered_json read_remapping(const fs::path& file) {
  auto json = nlohmann::ordered_json::parse(files::read_regular_file(file, kMaxRemappingBytes));
  if (!json.is_object()) throw std::runtime_error("is not a JSON object");
  for (const auto& [name, index] : json.items()) {
    if (!camera_index_value(index)) {
      throw std::runtime_error("index of \"" + name + "\" is not a whole number");
    }
  }
  return json;
}

// Same names and same values, order aside; 1 and "1" differ.
bool equals_discovered(const nlohmann::ordered_json& remapping, const CameraInfo& camera_info) {
  const auto any = camera_info.find("CAP_ANY");
  if (any == camera_info.end()) return false;
  return nlohmann::json(remapping) == nlohmann::json(any->second["connected_cameras"]);
}

std::string index_text(const nlohmann::ordered_json& index) {
  return index.is_string() ? index.get<std::string>() : index.dump();
}

}  // namespace

void reassign_camera_id_manually(std::vector<std::pair<std::string, int>>& cameras,
                                 const CameraInfo& camera_info, const fs::path& log_file_path,
                                 Log& log) {
  const fs::path file = log_file_path / "camera_name_id_pair.json";
  std::error_code error;
  if (!fs::exists(file, error)) return;
  nlohmann::ordered_json remapping;
  try {
    remapping = read_remapping(file);
  } catch (const std::exception& failure) {
    log.log_message("camera_name_id_pair.json ignored: " + file.string() + ": " + failure.what());
    return;
  }
  if (equals_discovered(remapping, camera_info)) return;
  std::set<int> seen;
  for (const auto& [name, index] : remapping.items()) {
    if (!seen.insert(*camera_index_value(index)).second) {
      log.log_message("camera_name_id_pair values are not unique");
      return;
    }
  }
  for (const auto& [name, index] : remapping.items()) {
    for (auto& camera : cameras) {
      if (camera.first != name) continue;
      camera.second = *camera_index_value(index);
      log.log_message("Reassign: " + name + " -> " + index_text(index));
    }
  }
}

CameraLists compute_camera_lists(const CameraInfo& camera_info, int capture_api_backends,
                                 int& webcam_id, Platform platform, const fs::path& log_file_path,
                                 Log& log) {
  const auto& record = camera_info.at(backend_name(capture_api_backends));
  CameraLists lists;
  for (const auto& [name, index] : record["connected_cameras"].items()) {
    lists.cameras.emplace_back(name, *camera_index_value(index));
  }
  for (const auto& [key, list] : record["camera_supported_resolutions"].items()) {
    lists.resolutions.emplace_back(*camera_index_value(key), list.get<std::vector<std::string>>());
  }
  if (platform != Platform::windows) {
    reassign_camera_id_manually(lists.cameras, camera_info, log_file_path, log);
  }
  std::string names;
  for (const auto& [name, index] : lists.cameras) {
    names += (names.empty() ? "" : ",") + name;
  }
  log.log_message("webcam_id Init " + std::to_string(webcam_id) + " : " + names);
  bool known = false;
  for (const auto& entry : lists.resolutions) known = known || entry.first == webcam_id;
  if (!known) webcam_id = lists.resolutions.front().first;
  for (const auto& [name, index] : lists.cameras) {
    if (index == webcam_id) lists.selected_device_name = name;
  }
  log.log_message("webcam_id Used " + std::to_string(webcam_id) +
                  ", selected_device_name: " + lists.selected_device_name);
  return lists;
}

}  // namespace orvane::app
