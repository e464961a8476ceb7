// Time per frame of each landmarker, IMAGE mode (detector every frame) and VIDEO mode
// (tracking), on frames of a test video at 640 x 360 and 1280 x 720, one thread.
#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "orvane/vision/face_landmarker.h"
#include "orvane/vision/hand_landmarker.h"
#include "orvane/vision/pose_landmarker.h"

namespace {

using namespace orvane::vision;
namespace fs = std::filesystem;

constexpr int kFrames = 60;

fs::path executable_dir() { return fs::read_symlink("/proc/self/exe").parent_path(); }

// The first frames of the test video at the given width (the video is 1280 x 720).
const std::vector<Image>& frames(int width) {
  static std::map<int, std::vector<Image>> cache;
  auto& images = cache[width];
  if (images.empty()) {
    cv::VideoCapture capture(
        (fs::path(ORVANE_TESTDATA_DIR) / "media" / "webcam_hand_gestures.mp4").string());
    cv::Mat bgr, scaled;
    while (static_cast<int>(images.size()) < kFrames && capture.read(bgr)) {
      cv::resize(bgr, scaled, cv::Size(width, width * 9 / 16), 0, 0, cv::INTER_AREA);
      images.push_back(Image::create_from_bgr(scaled));
    }
  }
  return images;
}

using Detect = std::function<void(const Image&, int64_t)>;

Detect make(const std::string& kind, RunningMode mode) {
  BaseOptions base;
  base.num_threads = 1;
  const bool video = mode == RunningMode::VIDEO;
  if (kind == "pose_lite" || kind == "pose_heavy") {
    PoseLandmarkerOptions o;
    base.model_asset_path =
        (executable_dir() / ("pose_landmarker_" + kind.substr(5) + ".task")).string();
    o.base_options = base;
    o.running_mode = mode;
    std::shared_ptr<PoseLandmarker> lm = PoseLandmarker::create(o);
    return [lm, video](const Image& i, int64_t ts) {
      benchmark::DoNotOptimize(video ? lm->detect_for_video(i, ts) : lm->detect(i));
    };
  }
  if (kind == "hands") {
    HandLandmarkerOptions o;
    base.model_asset_path = (executable_dir() / "hand_landmarker.task").string();
    o.base_options = base;
    o.running_mode = mode;
    o.num_hands = 2;
    std::shared_ptr<HandLandmarker> lm = HandLandmarker::create(o);
    return [lm, video](const Image& i, int64_t ts) {
      benchmark::DoNotOptimize(video ? lm->detect_for_video(i, ts) : lm->detect(i));
    };
  }
  FaceLandmarkerOptions o;
  base.model_asset_path = (executable_dir() / "face_landmarker.task").string();
  o.base_options = base;
  o.running_mode = mode;
  o.output_face_blendshapes = true;
  std::shared_ptr<FaceLandmarker> lm = FaceLandmarker::create(o);
  return [lm, video](const Image& i, int64_t ts) {
    benchmark::DoNotOptimize(video ? lm->detect_for_video(i, ts) : lm->detect(i));
  };
}

void run(benchmark::State& state, const std::string& kind, RunningMode mode) {
  const auto& images = frames(static_cast<int>(state.range(0)));
  if (images.empty()) {
    state.SkipWithError("test video not found");
    return;
  }
  const Detect detect = make(kind, mode);
  int64_t ts = 0;
  size_t i = 0;
  for (auto _ : state) {
    detect(images[i], ts);
    ts += 40;
    // Play the clip forwards and backwards so that tracking never jumps.
    i = (ts / 40) % (2 * images.size() - 2);
    if (i >= images.size()) i = 2 * images.size() - 2 - i;
  }
}

void register_all() {
  for (const char* kind : {"pose_lite", "pose_heavy", "hands", "face"}) {
    for (auto [mode, name] :
         {std::pair{RunningMode::IMAGE, "image"}, std::pair{RunningMode::VIDEO, "video"}}) {
      benchmark::RegisterBenchmark((std::string(kind) + "/" + name).c_str(),
                                   [kind, mode = mode](benchmark::State& s) { run(s, kind, mode); })
          ->Arg(640)
          ->Arg(1280)
          ->Unit(benchmark::kMillisecond)
          ->MinTime(2.0);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  register_all();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
