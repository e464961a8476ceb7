#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>

namespace orvane::export_tool {

// A project that cannot be exported, or a BVH file that cannot be written; the message says
// which folder or file and why.
class ExportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ExportSummary {
  std::size_t frames = 0;
  double fps = 0.0;
};

// Solves every frame of a processed project, its hand corrections applied as playback applies
// them, and writes the motion to `bvh_path` at `fps` or else the project's own frame rate. The
// file appears only when complete; on any failure the previous file stays as it was.
ExportSummary export_project(const std::filesystem::path& project_dir,
                             const std::filesystem::path& bvh_path, std::optional<double> fps);

}  // namespace orvane::export_tool
