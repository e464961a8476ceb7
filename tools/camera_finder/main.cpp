// camera_finder BACKEND [FOLDER]: prints one discovery record as JSON on standard output and,
// when FOLDER is given, leaves the same record in FOLDER/BACKEND.json. Exit status 0 on success.

#include "orvane/camera_finder/discovery_record.h"
#include "orvane/camera_finder/v4l2_scan.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

namespace {

constexpr int usage_error = 2;
constexpr const char* kUsage = "usage: camera_finder BACKEND [FOLDER]\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::cout << kUsage;
    return 0;
  }
  if (argc < 2 || argc > 3) {
    std::cerr << kUsage;
    return usage_error;
  }
  const std::string backend = argv[1];
  // On Linux OpenCV's own choice is the only backend the tracker asks for.
  if (backend != "CAP_ANY") {
    std::cerr << "camera_finder: backend " << backend << " is not available on this system\n";
    return 1;
  }
  const auto devices = orvane::camera_finder::scan_v4l2_devices("/dev", std::cerr);
  const std::string record = orvane::camera_finder::discovery_record_json(devices);
  if (argc == 3) {
    const std::filesystem::path salvage = std::filesystem::path(argv[2]) / (backend + ".json");
    std::ofstream file(salvage, std::ios::out | std::ios::trunc | std::ios::binary);
    file << record;
    file.close();
    if (!file) std::cerr << "camera_finder: cannot write " << salvage.string() << '\n';
  }
  std::cout << record << std::endl;
  return std::cout ? 0 : 1;
}
