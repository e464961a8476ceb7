// orvane-landmarks-compare: compares an orvane-landmarks output with a MediaPipe reference file
// and prints one line of worst-case differences, then every frame outside the bounds. With
// --plus1 it judges a whole video clip instead, against MediaPipe's own spread on that clip.
#include <cstring>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <string>
#include <vector>

#include "clip_fidelity.h"
#include "landmark_comparison.h"

namespace {

using nlohmann::json;

constexpr const char* kUsage =
    "usage: orvane-landmarks-compare OURS.json REFERENCE.json [--plus1 PLUS1.json]\n"
    "  --plus1: judge the whole clip against MediaPipe's results on the same video brightened\n"
    "  by one step (median and 90th percentile of the per-frame error, detection agreement).\n";

json read_json(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot open " + path);
  try {
    return json::parse(in);
  } catch (const std::exception& e) {
    throw std::runtime_error(path + ": " + e.what());
  }
}

int compare_frames(const json& ours, const json& reference) {
  const std::string kind = orvane::landmarks::record_kind(reference);
  const auto a = orvane::landmarks::compare_frames(ours, reference, kind);
  std::cout << std::setprecision(4) << "frames " << a.frames << " with " << kind << " "
            << a.frames_with_objects << " | frames outside bounds " << a.failures.size()
            << " | worst: xy mean " << a.xy_mean << " xy max " << a.xy_max << " z " << a.z
            << " visibility " << a.visibility << " presence " << a.presence << " handedness "
            << a.handedness << " blendshapes mean " << a.blendshape_mean << " max "
            << a.blendshape_max << "\n";
  for (const std::string& f : a.failures) std::cout << "  " << f << "\n";
  return a.failures.empty() ? 0 : 1;
}

void print_row(const char* who, const orvane::landmarks::ClipSpread& s) {
  std::cout << std::left << std::setw(11) << who << std::right << std::fixed << std::setw(9)
            << std::setprecision(4) << s.median() << std::setw(9) << s.p90() << std::setw(9)
            << s.max() << std::setw(11) << std::setprecision(3) << s.agreement() << "\n";
}

int judge_clip(const json& ours, const json& reference, const json& plus1) {
  const auto j = orvane::landmarks::judge_clip(ours, reference, plus1);
  std::cout << reference.at("media").value("file", "?") << " "
            << reference.at("model").value("name", "?") << ": " << j.ours.frames << " frames, "
            << j.ours.errors.size() << " compared\n"
            << "              median      p90      max  agreement\n";
  print_row("ours", j.ours);
  print_row("mediapipe", j.mediapipe);
  std::cout << std::left << std::setw(11) << "bound" << std::right << std::setw(9)
            << std::setprecision(4) << j.median_bound << std::setw(9) << j.p90_bound
            << std::setw(20) << std::setprecision(3) << j.agreement_bound << "\n"
            << (j.failures.empty() ? "PASS" : "FAIL") << "\n";
  for (const std::string& f : j.failures) std::cout << "  " << f << "\n";
  for (const std::string& line : orvane::landmarks::diverging_frames(j))
    std::cout << "  " << line << "\n";
  return j.failures.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> files;
  std::string plus1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    }
    if (arg == "--plus1") {
      if (i + 1 >= argc) {
        std::cerr << "orvane-landmarks-compare: --plus1 needs a file\n" << kUsage;
        return 2;
      }
      plus1 = argv[++i];
    } else {
      files.push_back(arg);
    }
  }
  if (files.size() != 2) {
    std::cerr << kUsage;
    return 2;
  }
  try {
    const json ours = read_json(files[0]);
    const json reference = read_json(files[1]);
    return plus1.empty() ? compare_frames(ours, reference)
                         : judge_clip(ours, reference, read_json(plus1));
  } catch (const std::exception& e) {
    std::cerr << "orvane-landmarks-compare: " << e.what() << "\n";
    return 2;
  }
}
