#pragma once

#include "orvane/diagnostics/diagnostics.h"

#include <filesystem>
#include <string>

namespace orvane::app {

// The camera choice that selected_camera.txt stores.
struct CameraSelection {
  int webcam_id = 0;
  std::string current_resolution = "640 x 360";
  int capture_api_backends = 0;
  bool flip_h = true;
  bool flip_v = false;
  // A video file that stands in for the camera; empty when the camera is the source.
  std::filesystem::path video_file;
};

// Applies selected_camera.txt over the discovery defaults. Line 1, when it holds only the digits
// 0 to 9 and fits an int, becomes webcam_id; line 2 becomes current_resolution; line 3 exactly
// "CAP_ANY" switches to CAP_ANY, but only when CAP_ANY is available; lines 4 and 5 set the flips
// when the file has at least five lines; a sixth line "video_file=PATH" makes that video the
// source. A file with fewer than two lines, an absent file or an unreadable one changes nothing.
enum class CapAnyBackend { kAvailable, kUnavailable };
void apply_selected_camera_file(const std::filesystem::path& file, CapAnyBackend cap_any_backend,
                                CameraSelection& selection);

// Rewrites selected_camera.txt whole: five lines, and the video line only when a video is the
// source, so that a camera choice reads the same in older versions. On failure prints "Save
// selected_camera.txt failed: " and the reason as an error line, and nothing else happens.
void save_selected_camera_file(const std::filesystem::path& file, const CameraSelection& selection,
                               diagnostics::Diagnostics& diagnostics);

// Hide Webcam is on exactly when the file exists and its first line is "True".
bool read_hide_webcam_file(const std::filesystem::path& file);

// Rewrites hide_webcam.txt with "True" or "False" and no line end; failures are ignored.
void write_hide_webcam_file(const std::filesystem::path& file, bool hide_webcam);

}  // namespace orvane::app
