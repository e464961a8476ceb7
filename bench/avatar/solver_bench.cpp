// Solver time per frame with everything in view (pose, both hands, face with blendshapes), and
// the heap allocations a frame costs once the solver is running, for either picture view; the
// same for writing a solved frame's VMC datagrams.
#include <benchmark/benchmark.h>

#include <vector>

#include "heap_allocations.h"
#include "orvane/avatar/skeleton.h"
#include "orvane/avatar/solver.h"
#include "orvane/avatar/vmc_bundle.h"
#include "rotation_math.h"
#include "synthetic_frames.h"

namespace {

using namespace orvane::avatar;
using H = HumanoidBone;

// A second of motion at 30 frames per second: arms swinging, head turning, fingers curling.
std::vector<MotionFrame> moving_frames() {
  constexpr int kFrames = 30;
  const Skeleton skeleton = reference_skeleton();
  std::vector<MotionFrame> frames;
  for (int k = 0; k < kFrames; ++k) {
    const double phase = static_cast<double>(k) / kFrames;
    HumanoidPose pose;
    pose.rotations[index_of(H::leftUpperArm)] = detail::axis_angle({0, 0, 1}, -1.2 * phase);
    pose.rotations[index_of(H::rightLowerArm)] = detail::axis_angle({0, 1, 0}, -1.5 * phase);
    pose.rotations[index_of(H::neck)] = detail::axis_angle({0, 1, 0}, 0.3 * phase);
    for (const H finger : {H::leftIndexIntermediate, H::rightMiddleIntermediate}) {
      pose.rotations[index_of(finger)] = detail::axis_angle({0, 0, -1}, 1.2 * phase);
    }
    MotionFrame frame =
        orvane::avatar::test::synthetic_frame(skeleton, pose, orvane::avatar::test::kEverything);
    frame.face.has_blendshapes = true;
    frame.face.blendshapes.fill(0.2F);
    frames.push_back(frame);
  }
  return frames;
}

// Arguments: the frames' picture view (0 mirrored, 1 as the camera saw them, which the solver
// flips first).
void BM_SolveFrame(benchmark::State& state) {
  auto frames = moving_frames();
  if (state.range(0) == 1)
    for (MotionFrame& frame : frames) frame.view = PictureView::camera;
  HumanoidSolver solver;
  solver.solve(frames[0]);
  const long before = orvane::bench::heap_allocations();
  std::size_t solved = 0;
  for (auto _ : state) {
    MotionFrame& frame = frames[++solved % frames.size()];
    frame.time_seconds = static_cast<double>(solved) / 30.0;
    benchmark::DoNotOptimize(solver.solve(frame));
  }
  state.counters["allocations_per_frame"] =
      static_cast<double>(orvane::bench::heap_allocations() - before) / static_cast<double>(solved);
}
BENCHMARK(BM_SolveFrame)->ArgName("camera_view")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_WriteVmcFrame(benchmark::State& state) {
  const auto frames = moving_frames();
  const Skeleton skeleton = reference_skeleton();
  HumanoidSolver solver;
  std::vector<HumanoidPose> poses;
  for (const MotionFrame& frame : frames) poses.push_back(solver.solve(frame));
  VmcBundleWriter writer;
  writer.write(poses[0], skeleton, 0.0, TrackingStatus::ok);
  const long before = orvane::bench::heap_allocations();
  std::size_t written = 0;
  for (auto _ : state) {
    ++written;
    benchmark::DoNotOptimize(
        writer.write(poses[written % poses.size()], skeleton, 0.0, TrackingStatus::ok));
  }
  state.counters["allocations_per_frame"] =
      static_cast<double>(orvane::bench::heap_allocations() - before) /
      static_cast<double>(written);
}
BENCHMARK(BM_WriteVmcFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
