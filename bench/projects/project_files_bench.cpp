// Write and load time and peak memory of data.json for a 30-minute project (18,000 frames at
// 30 fps, every list full), with the corrections applied as the panel's Apply does.
#include "memory_peak.h"
#include "orvane/projects/project_data.h"
#include "orvane/projects/project_folder.h"
#include "orvane/projects/sender.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

namespace orvane::projects {
namespace {

constexpr std::size_t kFrames = 18000;
constexpr std::size_t kBlendshapes = 52;
constexpr double kNumbersPerFrame = 1 + kFaceValues + kBlendshapes + kPoseValues + 2 * kHandValues;

// Model outputs are 32-bit floats held as doubles, which is what makes the text long.
std::vector<double> model_values(std::mt19937& random, std::size_t size) {
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  std::vector<double> values(size);
  for (double& v : values) v = value(random);
  return values;
}

FrameRecords full_project() {
  std::mt19937 random(3);
  FrameRecords records(kFrames);
  for (FrameRecord& record : records) {
    record.y_scale = 0.5625;
    record.face_lm = model_values(random, kFaceValues);
    record.blendshapes = model_values(random, kBlendshapes);
    record.pose_full = model_values(random, kPoseValues);
    record.lh = model_values(random, kHandValues);
    record.rh = model_values(random, kHandValues);
  }
  return records;
}

std::filesystem::path project_folder() {
  static const std::filesystem::path folder = [] {
    auto path = std::filesystem::temp_directory_path() / "orvane-bench-project";
    create_dir_if_not_exist(path);
    return path;
  }();
  return folder;
}

const double kNumberBytes = kFrames * kNumbersPerFrame * sizeof(double);

void BM_WriteProjectData(benchmark::State& state) {
  FrameRecords records = full_project();
  const auto path = data_file_path(project_folder());
  double peak_extra = 0;
  for (auto _ : state) {
    const double before = bench::reset_peak_memory();
    write_project_data_file(path, records);
    peak_extra = std::max(peak_extra, bench::status_bytes("VmHWM") - before);
  }
  state.counters["file_MB"] = double(std::filesystem::file_size(path)) / 1e6;
  state.counters["extra_peak_MB"] = peak_extra / 1e6;
  state.SetBytesProcessed(std::int64_t(state.iterations()) *
                          std::int64_t(std::filesystem::file_size(path)));
}

// Reads what BM_WriteProjectData wrote, through Sender::read_data with four corrections.
void BM_LoadProjectDataWithCorrections(benchmark::State& state) {
  const auto folder = project_folder();
  if (!std::filesystem::exists(data_file_path(folder)))
    write_project_data_file(data_file_path(folder), full_project());
  double peak = 0;
  for (auto _ : state) {
    const double before = bench::reset_peak_memory();
    {
      Sender sender(LabelTable{}, {});
      sender.set_project_dir(folder);
      if (!sender.read_data({"10-500, 9000", "600-700", "17000-17999", "5"}))
        state.SkipWithError("corrections refused");
      benchmark::DoNotOptimize(sender.frame_count());
      peak = std::max(peak, bench::status_bytes("VmHWM") - before);
    }
  }
  state.counters["numbers_MB"] = kNumberBytes / 1e6;
  state.counters["peak_MB"] = peak / 1e6;
  state.counters["peak_per_numbers"] = peak / kNumberBytes;
  state.SetBytesProcessed(std::int64_t(state.iterations()) *
                          std::int64_t(std::filesystem::file_size(data_file_path(folder))));
}

BENCHMARK(BM_WriteProjectData)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadProjectDataWithCorrections)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace orvane::projects

BENCHMARK_MAIN();
