// Exporting a clip to BVH in process, frames per second, with each smoothing: the sign language
// clip (real landmarks, 30 fps) repeated to the number of frames given, solved, smoothed as
// orvane-export does, and written. Without reading a project, so the smoothing's share shows.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "clip_figures.h"
#include "orvane/avatar/bvh_writer.h"
#include "orvane/avatar/clip_smoothing.h"
#include "orvane/avatar/skeleton.h"
#include "orvane/avatar/solver.h"
#include "reference_frames.h"

namespace {

using namespace orvane::avatar;

enum Smoothing { kClip, kLive, kOff };

std::vector<MotionFrame> repeated_clip(std::size_t count) {
  const auto clip = test::reference_frames("webcam_sign_language_c");
  const double fps = test::clip_fps(clip);
  std::vector<MotionFrame> frames(count);
  for (std::size_t i = 0; i < count; ++i) {
    frames[i] = clip[i % clip.size()];
    frames[i].time_seconds = static_cast<double>(i) / fps;
  }
  return frames;
}

// Arguments: frames, then the smoothing (0 clip, 1 live, 2 off).
void BM_ExportBvh(benchmark::State& state) {
  const auto frames = repeated_clip(static_cast<std::size_t>(state.range(0)));
  const auto smoothing = static_cast<Smoothing>(state.range(1));
  const double fps = 30.0;
  const Skeleton skeleton = measure_skeleton(frames);
  const std::filesystem::path out =
      std::filesystem::temp_directory_path() /
      ("orvane-clip-export-bench-" + std::to_string(::getpid()) + ".bvh");
  for (auto _ : state) {
    SolverOptions options;
    options.smoothing.enabled = smoothing == kLive;
    HumanoidSolver solver(options);
    solver.set_skeleton(skeleton);
    BvhWriter writer(out, skeleton, fps);
    if (smoothing == kClip) {
      std::vector<HumanoidPose> poses;
      poses.reserve(frames.size());
      for (const MotionFrame& frame : frames) poses.push_back(solver.solve(frame));
      smooth_clip(poses, fps);
      for (const HumanoidPose& pose : poses) writer.write_frame(pose);
    } else {
      for (const MotionFrame& frame : frames) writer.write_frame(solver.solve(frame));
    }
    writer.close();
  }
  std::filesystem::remove(out);
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetLabel(smoothing == kClip ? "clip" : smoothing == kLive ? "live" : "off");
}
BENCHMARK(BM_ExportBvh)->ArgsProduct({{3000}, {kClip, kLive, kOff}})->Unit(benchmark::kMillisecond);

// smooth_clip alone on solved poses.
void BM_SmoothClip(benchmark::State& state) {
  const auto frames = repeated_clip(static_cast<std::size_t>(state.range(0)));
  SolverOptions off;
  off.smoothing.enabled = false;
  const auto solved = test::solve_clip(frames, off);
  std::vector<HumanoidPose> poses;
  for (auto _ : state) {
    poses = solved;
    smooth_clip(poses, 30.0);
    benchmark::DoNotOptimize(poses.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SmoothClip)->Arg(3000)->Unit(benchmark::kMillisecond);

}  // namespace
