// orvane-landmarks-compare: compares an orvane-landmarks output with a MediaPipe reference file
// and prints one line of worst-case differences, then every frame outside the bounds.
#include <cstring>
#include <fstream>
#include <iomanip>
#include <iostream>

#include "landmark_comparison.h"

namespace {

constexpr const char* kUsage = "usage: orvane-landmarks-compare OURS.json REFERENCE.json\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::cout << kUsage;
    return 0;
  }
  if (argc != 3) {
    std::cerr << kUsage;
    return 2;
  }
  try {
    nlohmann::json files[2];
    for (int i = 0; i < 2; ++i) {
      std::ifstream in(argv[i + 1]);
      if (!in) throw std::runtime_error(std::string("cannot open ") + argv[i + 1]);
      files[i] = nlohmann::json::parse(in);
    }
    const std::string kind = orvane::landmarks::record_kind(files[1]);
    const auto a = orvane::landmarks::compare_frames(files[0], files[1], kind);
    std::cout << std::setprecision(4) << "frames " << a.frames << " with " << kind << " "
              << a.frames_with_objects << " | frames outside bounds " << a.failures.size()
              << " | worst: xy mean " << a.xy_mean << " xy max " << a.xy_max << " z " << a.z
              << " visibility " << a.visibility << " presence " << a.presence << " handedness "
              << a.handedness << " blendshapes mean " << a.blendshape_mean << " max "
              << a.blendshape_max << "\n";
    for (const std::string& f : a.failures) std::cout << "  " << f << "\n";
    return a.failures.empty() ? 0 : 1;
  } catch (const std::exception& e) {
    std::cerr << "orvane-landmarks-compare: " << e.what() << "\n";
    return 2;
  }
}
