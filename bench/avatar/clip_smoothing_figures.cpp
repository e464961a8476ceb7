// avatar_clip_smoothing_figures [CUTOFF_HZ...]: the shared clips solved with the live filter off,
// with it on, and off then smoothed as a whole clip (at each cutoff given, default the
// library's), with the main bones' mean angular acceleration, their lag behind the unsmoothed
// solve and their mean angle from it, as a Markdown table.
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "clip_figures.h"
#include "reference_frames.h"

namespace {

using namespace orvane::avatar;

constexpr const char* kClips[] = {"fullbody_squats", "webcam_sign_language_c",
                                  "webcam_hand_gestures", "hand_reaching",
                                  "face_expressions_webcam"};

void print_row(const std::string& clip, double fps, const std::string& smoothing,
               const test::ClipFigures& figures) {
  std::cout << "| " << clip << " | " << fps << " | " << smoothing << " | "
            << figures.acceleration_deg << " | " << figures.lag_frames << " | "
            << figures.deviation_deg << " |\n";
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<double> cutoffs;
  for (int i = 1; i < argc; ++i) cutoffs.push_back(std::strtod(argv[i], nullptr));
  if (cutoffs.empty()) cutoffs.push_back(ClipSmoothingOptions{}.cutoff_hz);
  std::cout << std::fixed << std::setprecision(2)
            << "| clip | fps | smoothing | acceleration (deg/frame²) | lag (frames) | "
               "angle from unsmoothed (deg) |\n|---|---|---|---|---|---|\n";
  try {
    for (const char* clip : kClips) {
      const auto frames = test::reference_frames(clip);
      const double fps = test::clip_fps(frames);
      const auto solves = test::solve_three_ways(frames);
      print_row(clip, fps, "off", test::clip_figures(solves.off, solves.off, fps));
      print_row(clip, fps, "live", test::clip_figures(solves.live, solves.off, fps));
      for (const double cutoff : cutoffs) {
        auto smoothed = solves.off;
        smooth_clip(smoothed, fps, {.cutoff_hz = cutoff});
        std::ostringstream name;
        name << "clip " << cutoff << " Hz";
        print_row(clip, fps, name.str(), test::clip_figures(smoothed, solves.off, fps));
      }
    }
  } catch (const std::exception& error) {
    std::cerr << "avatar_clip_smoothing_figures: " << error.what() << std::endl;
    return 1;
  }
  return 0;
}
