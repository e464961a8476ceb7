#pragma once

#include <filesystem>

namespace orvane::tracking {

// The model bundles live tracking and offline detection use.
struct ModelFiles {
  std::filesystem::path pose_lite;   // live tracking
  std::filesystem::path pose_heavy;  // offline detection
  std::filesystem::path hand;
  std::filesystem::path face;

  // The bundles under their installed names in a resource folder (next to the executables).
  static ModelFiles in_folder(const std::filesystem::path& folder) {
    return {folder / "pose_landmarker_lite.task", folder / "pose_landmarker_heavy.task",
            folder / "hand_landmarker.task", folder / "face_landmarker.task"};
  }
};

}  // namespace orvane::tracking
