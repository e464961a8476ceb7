// Per network at its native input size: time per run (median, 90th percentile) on 1 and 2
// threads for both paths, load time, peak resident memory of the process, heap allocations per
// run (0 in steady state), and effective GFLOP/s from the multiply-accumulate counts of the
// model inventory (2 FLOP per MAC).
//
//   orvane_nn_bench [--benchmark_filter=...]   (bundles are read from the executable's folder)

#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "heap_allocations.h"
#include "orvane/nn/model.h"

namespace {

struct Network {
  const char* name;
  const char* bundle;
  const char* member;
  double macs;                            // multiply-accumulates per run
  std::vector<std::string> outputs = {};  // empty: all outputs
};

// What pose tracking reads: everything but the segmentation mask (Identity_2).
const std::vector<std::string> kPoseTracking = {"Identity", "Identity_1", "Identity_3",
                                                "Identity_4"};

const Network kNetworks[] = {
    {"pose_detector", "pose_landmarker_lite.task", "pose_detector.tflite", 429.9e6},
    {"pose_landmarks_lite", "pose_landmarker_lite.task", "pose_landmarks_detector.tflite", 197.8e6},
    {"pose_landmarks_heavy", "pose_landmarker_heavy.task", "pose_landmarks_detector.tflite",
     1927.3e6},
    {"hand_detector", "hand_landmarker.task", "hand_detector.tflite", 337.3e6},
    {"hand_landmarks", "hand_landmarker.task", "hand_landmarks_detector.tflite", 331.0e6},
    {"face_detector", "face_landmarker.task", "face_detector.tflite", 30.8e6},
    {"face_landmarks", "face_landmarker.task", "face_landmarks_detector.tflite", 112.9e6},
    {"face_blendshapes", "face_landmarker.task", "face_blendshapes.tflite", 31.8e6},
    {"pose_landmarks_lite_no_mask", "pose_landmarker_lite.task", "pose_landmarks_detector.tflite",
     197.8e6 - 31.5e6, kPoseTracking},
    {"pose_landmarks_heavy_no_mask", "pose_landmarker_heavy.task", "pose_landmarks_detector.tflite",
     1927.3e6 - 37.0e6, kPoseTracking},
};

std::string bundle_path(const char* bundle) {
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / bundle).string();
}

// Peak resident set size of the process in MiB (VmHWM). Run one network per process
// (--benchmark_filter='^NAME/') for a per-network figure; it only ever grows.
double peak_resident_mib() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmHWM:") {
      double kib = 0;
      status >> kib;
      return kib / 1024.0;
    }
    status.ignore(1 << 20, '\n');
  }
  return 0;
}

// CPU time of the calling thread: on a shared machine it shows what one run costs even
// when the wall clock waits for other processes (meaningful for 1-thread runs).
double thread_cpu_ms() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec * 1e-6;
}

struct Path {
  orvane::nn::Backend backend;
  orvane::nn::OwnKernels own_kernels;
  const char* tag;
};

// "xnnpack_only" runs on XNNPACK every operator it takes: our own kernels' gain.
constexpr Path kPaths[] = {
    {orvane::nn::Backend::kXnnpack, orvane::nn::OwnKernels::kWhereFaster, "xnnpack"},
    {orvane::nn::Backend::kXnnpack, orvane::nn::OwnKernels::kNone, "xnnpack_only"},
    {orvane::nn::Backend::kPortable, orvane::nn::OwnKernels::kNone, "portable"},
};

void run_network(benchmark::State& state, const Network& net, const Path& path, int threads) {
  orvane::nn::ModelOptions options;
  options.backend = path.backend;
  options.own_kernels = path.own_kernels;
  options.num_threads = threads;
  options.outputs = net.outputs;
  const auto load_start = std::chrono::steady_clock::now();
  auto model = orvane::nn::Model::load(bundle_path(net.bundle), net.member, options);
  const double load_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - load_start)
          .count();
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  for (float& v : model->input(0)) v = u(rng);
  for (int i = 0; i < 3; ++i) model->run();  // warm-up

  std::vector<double> ms, cpu;
  long run_allocations = 0;
  for (auto _ : state) {
    const double cpu_start = thread_cpu_ms();
    const long allocations_before = orvane::bench::heap_allocations();
    const auto start = std::chrono::steady_clock::now();
    model->run();
    const auto stop = std::chrono::steady_clock::now();
    run_allocations += orvane::bench::heap_allocations() - allocations_before;
    cpu.push_back(thread_cpu_ms() - cpu_start);
    ms.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
    state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
  }
  std::sort(ms.begin(), ms.end());
  std::sort(cpu.begin(), cpu.end());
  if (threads == 1) state.counters["cpu_median_ms"] = cpu[cpu.size() / 2];
  const double median = ms[ms.size() / 2];
  const double p90 = ms[std::min(ms.size() - 1, ms.size() * 9 / 10)];
  state.counters["median_ms"] = median;
  state.counters["p90_ms"] = p90;
  state.counters["load_ms"] = load_ms;
  state.counters["allocations_per_run"] =
      static_cast<double>(run_allocations) / static_cast<double>(ms.size());
  state.counters["peak_MiB"] = peak_resident_mib();
  state.counters["GFLOPs"] = 2.0 * net.macs / (median * 1e6);
  state.counters["GMACs"] = net.macs / (median * 1e6);
}

void register_all() {
  for (const Network& net : kNetworks) {
    for (const Path& path : kPaths) {
      for (int threads : {1, 2}) {
        if (path.backend == orvane::nn::Backend::kPortable && threads > 1)
          continue;  // the portable path is single-threaded
        const std::string name =
            std::string(net.name) + "/" + path.tag + "/threads:" + std::to_string(threads);
        benchmark::RegisterBenchmark(
            name.c_str(),
            [&net, &path, threads](benchmark::State& s) { run_network(s, net, path, threads); })
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->MinTime(1.0);
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  register_all();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
