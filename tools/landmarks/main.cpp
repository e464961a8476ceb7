// orvane-landmarks: runs one landmarker on a still (IMAGE mode) or on every frame of a video
// (VIDEO mode) and writes the results in the schema of MediaPipe's reference files.
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "landmark_records.h"
#include "orvane/projects/atomic_file.h"
#include "orvane/projects/video_frames.h"
#include "orvane/vision/connections.h"
#include "orvane/vision/drawing_styles.h"
#include "orvane/vision/drawing_utils.h"
#include "tool_arguments.h"

namespace fs = std::filesystem;
using namespace orvane::vision;
using nlohmann::json;

namespace {

constexpr char kUsage[] =
    "usage: orvane-landmarks pose|hand|face BUNDLE MEDIA --out FILE.json [--draw DIR] "
    "[--threads N]\n"
    "  Video frames that cannot be decoded are skipped, reported, and give exit status 3.\n";

// The output was written, but frames of the video could not be decoded and are not in it.
constexpr int kExitFramesMissing = 3;

struct Arguments {
  std::string kind;
  std::string bundle;
  std::string media;
  std::string out;
  std::string draw_dir;
  int threads = 1;
};

Arguments parse(int argc, char** argv) {
  Arguments a;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw std::runtime_error(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--out")
      a.out = value();
    else if (arg == "--draw")
      a.draw_dir = value();
    else if (arg == "--threads")
      a.threads = std::stoi(value());
    else if (arg.starts_with("--"))
      throw std::runtime_error("unknown option " + arg);
    else
      positional.push_back(arg);
  }
  if (positional.size() != 3 || a.out.empty()) throw std::runtime_error("wrong arguments");
  a.kind = positional[0];
  a.bundle = positional[1];
  a.media = positional[2];
  if (a.kind != "pose" && a.kind != "hand" && a.kind != "face")
    throw std::runtime_error("unknown landmarker '" + a.kind + "' (pose, hand or face)");
  return a;
}

bool is_still(const fs::path& media) {
  std::string ext = media.extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".bmp";
}

// One landmarker behind one interface: detect a frame, give its record, draw it.
struct Runner {
  std::function<json(const Image&, std::optional<int64_t>)> detect;
  json options;
};

void draw_pose(cv::Mat& bgr, const PoseLandmarkerResult& r) {
  for (const auto& pose : r.pose_landmarks)
    draw_landmarks(bgr, pose.landmarks, POSE_CONNECTIONS, get_default_pose_landmarks_style());
}

void draw_hands(cv::Mat& bgr, const HandLandmarkerResult& r) {
  for (const auto& hand : r.hand_landmarks)
    draw_landmarks(bgr, hand.landmarks, HAND_CONNECTIONS, get_default_hand_landmarks_style(),
                   get_default_hand_connections_style());
}

void draw_face(cv::Mat& bgr, const FaceLandmarkerResult& r) {
  for (const auto& face : r.face_landmarks) {
    draw_landmarks(bgr, face.landmarks, FACEMESH_TESSELATION, std::monostate{},
                   get_default_face_mesh_tesselation_style());
    draw_landmarks(bgr, face.landmarks, FACEMESH_CONTOURS, std::monostate{},
                   get_default_face_mesh_contours_style());
    draw_landmarks(bgr, face.landmarks, FACEMESH_IRISES, std::monostate{},
                   get_default_face_mesh_iris_connections_style());
  }
}

template <typename Landmarker, typename Options, typename Record, typename Draw>
Runner make_runner(Options options, const char* field, Record record, Draw draw, cv::Mat* canvas) {
  std::shared_ptr<Landmarker> landmarker = Landmarker::create(options);
  Runner r;
  r.detect = [=](const Image& image, std::optional<int64_t> ts) {
    const auto result = ts ? landmarker->detect_for_video(image, *ts) : landmarker->detect(image);
    if (canvas) draw(*canvas, result);
    return json{{field, record(result)}};
  };
  return r;
}

Runner create_runner(const Arguments& a, RunningMode mode, cv::Mat* canvas) {
  BaseOptions base{a.bundle, a.threads};
  if (a.kind == "pose") {
    PoseLandmarkerOptions o;
    o.base_options = base;
    o.running_mode = mode;
    o.num_poses = 1;
    Runner r =
        make_runner<PoseLandmarker>(o, "pose", orvane::landmarks::pose_record, draw_pose, canvas);
    r.options = {{"task", "PoseLandmarker"}, {"numPoses", 1}};
    return r;
  }
  if (a.kind == "hand") {
    HandLandmarkerOptions o;
    o.base_options = base;
    o.running_mode = mode;
    o.num_hands = 2;
    Runner r = make_runner<HandLandmarker>(o, "hands", orvane::landmarks::hands_record, draw_hands,
                                           canvas);
    r.options = {{"task", "HandLandmarker"}, {"numHands", 2}};
    return r;
  }
  FaceLandmarkerOptions o;
  o.base_options = base;
  o.running_mode = mode;
  o.num_faces = 1;
  o.output_face_blendshapes = true;
  Runner r =
      make_runner<FaceLandmarker>(o, "face", orvane::landmarks::face_record, draw_face, canvas);
  r.options = {{"task", "FaceLandmarker"},
               {"numFaces", 1},
               {"outputFaceBlendshapes", true},
               {"outputFacialTransformationMatrixes", false}};
  return r;
}

// Written through a synced temporary file renamed over the old one, which stays on failure.
void write_output(const fs::path& path, std::string_view bytes) {
  orvane::projects::write_file_atomically(
      path, [&](orvane::projects::FileSink& sink) { sink.write(bytes); });
}

void write_drawing(const fs::path& path, const cv::Mat& canvas) {
  std::vector<unsigned char> png;
  if (!cv::imencode(".png", canvas, png))
    throw std::runtime_error("cannot encode " + path.string());
  write_output(path, std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
}

int run(const Arguments& a) {
  const bool still = is_still(a.media);
  std::optional<orvane::projects::VideoFrameReader> video;
  cv::Mat frame;
  double fps = 0;
  if (still) {
    frame = cv::imread(a.media, cv::IMREAD_COLOR);
    if (frame.empty()) throw std::runtime_error("cannot read image " + a.media);
  } else {
    video.emplace(a.media);
    if (!video->is_open()) throw std::runtime_error("cannot open video " + a.media);
    fps = video->property(cv::CAP_PROP_FPS);
    if (!(fps > 0)) throw std::runtime_error("video " + a.media + " reports no frame rate");
  }
  if (!a.draw_dir.empty()) fs::create_directories(a.draw_dir);
  cv::Mat canvas;
  Runner runner = create_runner(a, still ? RunningMode::IMAGE : RunningMode::VIDEO,
                                a.draw_dir.empty() ? nullptr : &canvas);

  json frames = json::array();
  int width = 0, height = 0;
  for (int index = 0;; ++index) {
    if (!still && !video->read(frame)) break;
    if (still && index > 0) break;
    width = frame.cols;
    height = frame.rows;
    const Image image = Image::create_from_bgr(frame);
    if (!a.draw_dir.empty()) canvas = frame.clone();
    std::optional<int64_t> ts;
    if (!still) ts = static_cast<int64_t>(std::floor(index * 1000.0 / fps));
    const auto start = std::chrono::steady_clock::now();
    json record;
    try {
      record = runner.detect(image, ts);
    } catch (const std::exception& e) {
      throw std::runtime_error("frame " + std::to_string(index) + ": " + e.what());
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    json entry = {{"index", index},
                  {"timestamp_ms", ts ? json(*ts) : json(nullptr)},
                  {"ms", std::round(ms * 100) / 100}};
    entry.update(record);
    frames.push_back(std::move(entry));
    if (!a.draw_dir.empty()) {
      char name[32];
      std::snprintf(name, sizeof(name), "%06d.png", index);
      write_drawing(fs::path(a.draw_dir) / name, canvas);
    }
  }
  json doc = {{"schema", "mediapipe-landmark-reference/1"},
              {"media",
               {{"file", fs::path(a.media).filename().string()},
                {"kind", still ? "image" : "video"},
                {"width", width},
                {"height", height},
                {"fps", still ? json(nullptr) : json(fps)},
                {"frames_in_reference", frames.size()},
                {"frames_undecodable", still ? 0 : video->count().undecodable_frames()}}},
              {"model", {{"file", fs::path(a.bundle).filename().string()}}},
              {"engine", {{"package", "orvane_vision"}, {"threads", a.threads}}},
              {"running_mode", still ? "IMAGE" : "VIDEO"},
              {"options", runner.options},
              {"frames", frames}};
  write_output(a.out, doc.dump() + "\n");
  if (still) return 0;
  const orvane::projects::VideoFrameCount count = video->count();
  const std::string missing = orvane::projects::describe_missing_frames(count);
  if (!missing.empty())
    std::cerr << "orvane-landmarks: warning: video " << a.media << ": " << missing << "; " << a.out
              << " holds the " << frames.size() << " frames decoded\n";
  return count.undecodable.empty() ? 0 : kExitFramesMissing;
}

}  // namespace

int main(int argc, char** argv) {
  if (orvane::tools::asks_for_help(argc, argv)) {
    std::cout << kUsage;
    return 0;
  }
  Arguments a;
  try {
    a = parse(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "orvane-landmarks: " << e.what() << "\n" << kUsage;
    return 2;
  }
  try {
    return run(a);
  } catch (const std::exception& e) {
    std::cerr << "orvane-landmarks: " << e.what() << "\n";
    return 1;
  }
}
