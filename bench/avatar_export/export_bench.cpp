// orvane-bench-export [FRAMES [VIDEO]]: frames per second of orvane-export, to BVH and to a VRM
// Animation, on a project of FRAMES frames (default 3000), made by processing VIDEO (default the
// squats test video) with orvane-process and repeating its records, so that every frame holds
// real landmarks.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "orvane/projects/project_data.h"
#include "orvane/projects/project_folder.h"
#include "orvane/projects/video_info.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRuns = 3;

fs::path executable_dir() { return fs::read_symlink("/proc/self/exe").parent_path(); }

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

double run_seconds(const std::string& command) {
  const auto began = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t frames = argc > 1 ? std::stoul(argv[1]) : 3000;
  const fs::path video =
      argc > 2 ? fs::path(argv[2]) : fs::path(ORVANE_TESTDATA_DIR) / "media/fullbody_squats.mp4";
  std::string pattern = (fs::temp_directory_path() / "orvane-bench-export-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  const fs::path scratch = pattern;
  try {
    const fs::path processed = scratch / "processed";
    run_seconds(quoted(executable_dir() / "orvane-process") + " " + quoted(video) + " " +
                quoted(processed) + " > /dev/null 2>&1");
    const auto records =
        orvane::projects::read_project_data_file(orvane::projects::data_file_path(processed));
    orvane::projects::FrameRecords repeated;
    repeated.reserve(frames);
    for (std::size_t i = 0; i < frames; ++i) repeated.push_back(records[i % records.size()]);
    const fs::path project = scratch / "project";
    orvane::projects::create_dir_if_not_exist(orvane::projects::picture_folder_path(project));
    orvane::projects::write_project_data_file(orvane::projects::data_file_path(project), repeated);
    auto info = *orvane::projects::read_video_info(processed);
    info.frame_count = static_cast<std::int64_t>(frames);
    info.fps = 30.0;  // a webcam's rate, at which the default clip smoothing spans frames
    orvane::projects::write_video_info(project, info);

    // BVH, then a VRM Animation: the same solving, written two ways.
    for (const char* out : {"out.bvh", "out.vrma"}) {
      std::cout << "orvane-export to " << out << " on " << frames << " frames ("
                << video.filename().string() << " repeated), " << kRuns << " runs:\n";
      double best = 1e300;
      for (int run = 0; run < kRuns; ++run) {
        const double seconds =
            run_seconds(quoted(executable_dir() / "orvane-export") + " " + quoted(project) + " " +
                        quoted(scratch / out) + " > /dev/null 2>&1");
        best = std::min(best, seconds);
        std::cout << "  run " << run + 1 << ": " << seconds << " s, " << frames / seconds
                  << " frames per second\n";
      }
      std::cout << "best: " << frames / best << " frames per second; " << out << " "
                << fs::file_size(scratch / out) / 1024 << " KiB" << std::endl;
    }
  } catch (const std::exception& error) {
    std::cerr << "orvane-bench-export: " << error.what() << std::endl;
    fs::remove_all(scratch);
    return 1;
  }
  fs::remove_all(scratch);
  return 0;
}
