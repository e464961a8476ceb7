// orvane-nn-run BUNDLE MEMBER INPUT.f32 OUTPUT_PREFIX [--portable | --xnnpack-only] [--threads N]
//               [--helpers] [--runs N] [--profile | --profile-wall] [--outputs NAME,...]
// Runs one network of a bundle on a raw little-endian float32 input and writes output k
// to OUTPUT_PREFIX.out<k>.f32; prints load time and time per run. --profile runs every
// operator as its own step and prints the processor time per operator and per operator kind;
// --profile-wall the same in wall time (what a step takes on several threads).
// --xnnpack-only runs on XNNPACK every operator it takes, none on our own kernels. --helpers
// shares the threads as helpers (ThreadSharing::kHelpers) instead of a pool. --outputs keeps
// only the named output tensors (and the operators they need), as a landmarker does.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "orvane/nn/model.h"
#include "orvane/projects/atomic_file.h"
#include "tool_arguments.h"

namespace {

constexpr const char* kUsage =
    "usage: orvane-nn-run BUNDLE MEMBER INPUT.f32 OUTPUT_PREFIX [--portable | --xnnpack-only] "
    "[--threads N] [--helpers] [--runs N] [--profile | --profile-wall] [--outputs NAME,...]\n";

int usage() {
  std::cerr << kUsage;
  return 2;
}

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

void print_profile(const std::vector<orvane::nn::StepTime>& steps) {
  std::map<std::string, std::pair<double, int>> by_kind;
  double total = 0;
  for (const auto& s : steps) {
    std::printf("%9.3f ms  %s\n", s.median_ms, s.what.c_str());
    by_kind[s.kind].first += s.median_ms;
    by_kind[s.kind].second += 1;
    total += s.median_ms;
  }
  std::vector<std::pair<std::string, std::pair<double, int>>> kinds(by_kind.begin(), by_kind.end());
  std::sort(kinds.begin(), kinds.end(),
            [](auto& a, auto& b) { return a.second.first > b.second.first; });
  std::printf("per kind (sum of step medians %.3f ms):\n", total);
  for (const auto& [kind, v] : kinds)
    std::printf("%9.3f ms %5.1f %%  %3d x %s\n", v.first, 100.0 * v.first / total, v.second,
                kind.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (orvane::tools::asks_for_help(argc, argv)) {
    std::cout << kUsage;
    return 0;
  }
  if (argc < 5) return usage();
  orvane::nn::ModelOptions options;
  int runs = 1;
  std::optional<orvane::nn::ProfileClock> profile;
  for (int i = 5; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--profile" || arg == "--profile-wall") {
      profile = arg == "--profile" ? orvane::nn::ProfileClock::kProcessCpu
                                   : orvane::nn::ProfileClock::kWall;
      options.profile_operators = true;
    } else if (arg == "--portable") {
      options.backend = orvane::nn::Backend::kPortable;
    } else if (arg == "--helpers") {
      options.thread_sharing = orvane::nn::ThreadSharing::kHelpers;
    } else if (arg == "--xnnpack-only") {
      options.own_kernels = orvane::nn::OwnKernels::kNone;
    } else if (arg == "--outputs" && i + 1 < argc) {
      std::stringstream names(argv[++i]);
      for (std::string name; std::getline(names, name, ',');) options.outputs.push_back(name);
    } else if ((arg == "--threads" || arg == "--runs") && i + 1 < argc) {
      const int value = std::atoi(argv[++i]);
      if (value < 1) return usage();
      (arg == "--threads" ? options.num_threads : runs) = value;
    } else {
      return usage();
    }
  }
  try {
    const auto load_start = std::chrono::steady_clock::now();
    auto model = orvane::nn::Model::load(argv[1], argv[2], options);
    const double load_ms = ms_since(load_start);

    std::ifstream in(argv[3], std::ios::binary);
    if (!in) throw orvane::nn::Error(std::string(argv[3]) + ": cannot open input");
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto input = model->input(0);
    if (bytes.size() != input.size_bytes())
      throw orvane::nn::Error(std::string(argv[3]) + ": holds " + std::to_string(bytes.size()) +
                              " bytes, the input needs " + std::to_string(input.size_bytes()));
    std::memcpy(input.data(), bytes.data(), bytes.size());

    std::vector<double> times;
    for (int r = 0; r < runs; ++r) {
      const auto start = std::chrono::steady_clock::now();
      model->run();
      times.push_back(ms_since(start));
    }
    std::sort(times.begin(), times.end());
    for (std::size_t k = 0; k < model->outputs().size(); ++k) {
      const std::string path = std::string(argv[4]) + ".out" + std::to_string(k) + ".f32";
      auto data = model->output(k);
      // A failed write leaves the previous output as it was.
      orvane::projects::write_file_atomically(path, [&](orvane::projects::FileSink& sink) {
        sink.write(std::string_view(reinterpret_cast<const char*>(data.data()), data.size_bytes()));
      });
    }
    std::printf("load %.1f ms, run median %.3f ms (min %.3f, %d runs)\n", load_ms,
                times[times.size() / 2], times.front(), runs);
    if (profile) print_profile(model->profile(runs, *profile));
  } catch (const std::exception& e) {
    std::cerr << "orvane-nn-run: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
