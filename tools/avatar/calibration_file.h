#pragma once

#include "orvane/avatar/calibration.h"

#include <filesystem>
#include <optional>
#include <stdexcept>

namespace orvane::tools {

// A calibration file that cannot be read or written; the message names the file and says why.
class CalibrationFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr const char* kCalibrationFileName = "calibration.json";

// calibration.json in the per-user folder (on Linux $XDG_DATA_HOME/Orvane, else
// ~/.local/share/Orvane); `program` is the running executable's path.
std::filesystem::path calibration_file_path(const std::filesystem::path& program);

// The file holds {"bones": {"hips": [x, y, z], ...every VRM bone}, "resting_face":
// {"_neutral": s, ...every blendshape}, "camera_height_metres": h}: the skeleton's offsets in
// metres, each within avatar::kMaxCalibratedOffsetMetres; the scores within 0..1; the camera's
// height, when known, within 0..avatar::kMaxCameraHeightMetres. Nothing else is accepted.

// The calibration in `path`; none when there is no such file. A file that is there but cannot
// be used throws CalibrationFileError.
std::optional<avatar::Calibration> read_calibration(const std::filesystem::path& path);

// Writes the file beside `path` and renames it over it when complete, making its folder first.
void write_calibration(const std::filesystem::path& path, const avatar::Calibration& calibration);

}  // namespace orvane::tools
