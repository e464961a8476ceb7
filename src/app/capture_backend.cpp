#include "orvane/app/capture_backend.h"

#include <opencv2/videoio.hpp>

namespace orvane::app {

int cap_any() { return cv::CAP_ANY; }

int cap_dshow() { return cv::CAP_DSHOW; }

std::string backend_name(int backend) { return backend == cv::CAP_DSHOW ? "CAP_DSHOW" : "CAP_ANY"; }

std::optional<int> backend_from_name(const std::string& name) {
  if (name == "CAP_ANY") return cv::CAP_ANY;
  if (name == "CAP_DSHOW") return cv::CAP_DSHOW;
  return std::nullopt;
}

std::vector<std::string> backends_to_try(Platform platform) {
  if (platform == Platform::windows) return {"CAP_DSHOW", "CAP_ANY"};
  return {"CAP_ANY"};
}

}  // namespace orvane::app
