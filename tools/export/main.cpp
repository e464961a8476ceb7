// orvane-export PROJECT_FOLDER OUT.bvh|OUT.vrma [--fps F] [--smoothing S] [--calibrate-frames A-B]:
// a processed project's
// motion as a BVH file or a VRM Animation.

#include "orvane/diagnostics/version.h"
#include "project_export.h"
#include "tool_arguments.h"

#include <signal.h>

#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* kUsage =
    "usage: orvane-export PROJECT_FOLDER OUT.bvh [--fps F] [--smoothing clip|live|off]\n"
    "                     [--calibrate-frames A-B]\n"
    "       orvane-export PROJECT_FOLDER OUT.vrma [--fps F] [--smoothing clip|live|off]\n"
    "                     [--calibrate-frames A-B]\n"
    "  Solves every frame of a processed project, with its hand corrections applied as playback\n"
    "  applies them, and writes the humanoid's motion to OUT.bvh (centimetres, one rotation per\n"
    "  joint per frame) or, for a name ending in .vrma, to a VRM Animation that plays on any VRM\n"
    "  avatar (bone rotations, hips position, expressions, gaze). The file is replaced only once\n"
    "  it is complete; when it is a symbolic link, the file it leads to is replaced and the link\n"
    "  stays. A temporary file beside it holds the motion until then; one left by an export that\n"
    "  was killed is removed by the next.\n"
    "  --fps F  frames per second of the motion, from 1 to 1000 (default: the project's video's\n"
    "           rate, which must be in that range too)\n"
    "  --smoothing clip  (default) the whole clip smoothed without lag, after solving each\n"
    "                    frame unfiltered\n"
    "  --smoothing live  each frame filtered as it comes, as orvane-avatar does live\n"
    "  --smoothing off   each frame as solved\n"
    "  --calibrate-frames A-B  frames A to B (from 0, both included) show the person standing\n"
    "           still, facing the camera, arms relaxed: the skeleton is measured on them alone\n"
    "           (default: on every frame) and their resting face is taken off every frame's\n"
    "           expressions\n";

struct Arguments {
  std::filesystem::path project_dir;
  std::filesystem::path bvh_path;
  std::optional<double> fps;
  orvane::export_tool::Smoothing smoothing = orvane::export_tool::Smoothing::clip;
  std::optional<orvane::export_tool::FrameRange> calibration_frames;
};

// The reason the arguments are refused, or nothing when they are usable.
std::optional<std::string> parse_arguments(int argc, char** argv, Arguments& arguments) {
  std::vector<std::string_view> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--fps") {
      if (i + 1 >= argc) return "--fps needs a number of frames per second";
      arguments.fps = orvane::tools::parse_frame_rate(argv[++i]);
      if (!arguments.fps || !orvane::export_tool::is_export_frame_rate(*arguments.fps))
        return "--fps must be a number of frames per second from 1 to 1000, not '" +
               std::string(argv[i]) + "'";
    } else if (argument == "--smoothing") {
      if (i + 1 >= argc) return "--smoothing needs clip, live or off";
      const auto smoothing = orvane::export_tool::parse_smoothing(argv[++i]);
      if (!smoothing)
        return "--smoothing must be clip, live or off, not '" + std::string(argv[i]) + "'";
      arguments.smoothing = *smoothing;
    } else if (argument == "--calibrate-frames") {
      if (i + 1 >= argc) return "--calibrate-frames needs frames A-B";
      arguments.calibration_frames = orvane::export_tool::parse_frame_range(argv[++i]);
      if (!arguments.calibration_frames)
        return "--calibrate-frames must be two frame numbers A-B with A <= B, not '" +
               std::string(argv[i]) + "'";
    } else if (argument.starts_with("--")) {
      return "unknown option " + std::string(argument);
    } else {
      positional.push_back(argument);
    }
  }
  if (positional.size() != 2)
    return "expected a project folder and an output file, got " +
           std::to_string(positional.size()) + " arguments";
  arguments.project_dir = positional[0];
  arguments.bvh_path = positional[1];
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  if (orvane::diagnostics::print_version_if_asked("orvane-export", argc, argv)) return 0;
  if (orvane::tools::asks_for_help(argc, argv)) {
    std::cout << kUsage;
    return 0;
  }
  Arguments arguments;
  if (auto refusal = parse_arguments(argc, argv, arguments)) {
    std::cerr << "orvane-export: " << *refusal << "\n" << kUsage;
    return 2;
  }
  // A file size limit then fails the write (EFBIG), which removes the temporary file, instead
  // of ending the process with the file left behind.
  ::signal(SIGXFSZ, SIG_IGN);
  try {
    const auto summary = orvane::export_tool::export_project(
        arguments.project_dir, arguments.bvh_path, arguments.fps, arguments.smoothing,
        arguments.calibration_frames);
    std::cerr << "orvane-export: wrote " << summary.frames << " frames at " << summary.fps
              << " fps to " << arguments.bvh_path.string();
    if (summary.written != arguments.bvh_path)
      std::cerr << " (the file it leads to, " << summary.written.string() << ")";
    std::cerr << std::endl;
  } catch (const std::exception& error) {
    std::cerr << "orvane-export: " << error.what() << std::endl;
    return 1;
  }
  return 0;
}
