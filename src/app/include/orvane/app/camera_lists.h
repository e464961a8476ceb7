#pragma once

#include "orvane/app/camera_discovery.h"
#include "orvane/app/log.h"
#include "orvane/app/platform.h"

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace orvane::app {

// The camera device panel's choices for the backend in use, in the record's order.
struct CameraLists {
  std::vector<std::pair<std::string, int>> cameras;                   // device name, OpenCV index
  std::vector<std::pair<int, std::vector<std::string>>> resolutions;  // index, "W H" texts
  std::string selected_device_name;
};

// Applies camera_name_id_pair.json of the per-user folder to `cameras`. A missing file, one
// identical to the discovered CAP_ANY connected_cameras, one with two names on the same index,
// and an unreadable or malformed one change nothing.
void reassign_camera_id_manually(std::vector<std::pair<std::string, int>>& cameras,
                                 const CameraInfo& camera_info,
                                 const std::filesystem::path& log_file_path, Log& log);

// Builds the lists from the record of `capture_api_backends`, applies the remapping file on
// every platform but Windows, moves `webcam_id` to the first camera when it has no resolution
// list, and picks the selected device name. The backend in use must have a record.
CameraLists compute_camera_lists(const CameraInfo& camera_info, int capture_api_backends,
                                 int& webcam_id, Platform platform,
                                 const std::filesystem::path& log_file_path, Log& log);

}  // namespace orvane::app
