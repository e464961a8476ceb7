#include "live_landmarkers.h"

#include <sys/resource.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <utility>

#include "orvane/tracking/session_start_error.h"

namespace orvane::tracking {
namespace {

using vision::RunningMode;

template <typename Landmarker, typename Options>
std::unique_ptr<Landmarker> create_landmarker(const Options& options, std::string_view kind) {
  try {
    return Landmarker::create(options);
  } catch (const std::exception& error) {
    throw SessionStartError("cannot create the live " + std::string(kind) + " landmarker from " +
                            options.base_options.model_asset_path + ": " + error.what());
  }
}

template <typename Landmarker>
void close(std::unique_ptr<Landmarker>& landmarker) {
  if (landmarker) landmarker->close();
  landmarker.reset();
}

// Whether a landmarker's thread gives way to the pose's.
enum class ThreadPriority { kNormal, kBelowPose };

// The hand and face landmarkers work on crops cut around an earlier pose; when they share the
// cores with the pose landmarker, the pose must not wait behind them or every message of the
// frame leaves late. A positive nice value needs no privileges.
constexpr int kBelowPoseNice = 10;

void lower_this_thread_once() {
  thread_local bool lowered = false;
  if (lowered) return;
  lowered = true;
  // On failure the threads keep equal footing, which is only slower.
  setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kBelowPoseNice);
}

// A handler of `handlers` as a landmarker's result callback, run on the landmarker's thread.
template <typename Result>
auto forward_to(ResultHandlers& handlers,
                void (ResultHandlers::*handler)(const vision::StatusOr<Result>&,
                                                const vision::Image&, int64_t),
                ThreadPriority priority) {
  return [&handlers, handler, priority](const vision::StatusOr<Result>& result,
                                        const vision::Image& image, int64_t timestamp_ms) {
    if (priority == ThreadPriority::kBelowPose) lower_this_thread_once();
    (handlers.*handler)(result, image, timestamp_ms);
  };
}

}  // namespace

LiveLandmarkers::LiveLandmarkers(const ModelFiles& model_files, ResultHandlers& handlers) {
  const std::string hand_model = model_files.hand.string();
  try {
    hands = create_landmarker<vision::HandLandmarker>(
        vision::HandLandmarkerOptions{
            .base_options = {.model_asset_path = hand_model},
            .running_mode = RunningMode::LIVE_STREAM,
            .num_hands = 2,
            .result_callback =
                forward_to(handlers, &ResultHandlers::callback_hands, ThreadPriority::kBelowPose)},
        "two-hand");
    face = create_landmarker<vision::FaceLandmarker>(
        vision::FaceLandmarkerOptions{
            .base_options = {.model_asset_path = model_files.face.string()},
            .running_mode = RunningMode::LIVE_STREAM,
            .num_faces = 1,
            .output_face_blendshapes = true,
            .output_facial_transformation_matrixes = false,
            .result_callback =
                forward_to(handlers, &ResultHandlers::callback_face, ThreadPriority::kBelowPose)},
        "face");
    pose = create_landmarker<vision::PoseLandmarker>(
        vision::PoseLandmarkerOptions{
            .base_options = {.model_asset_path = model_files.pose_lite.string()},
            .running_mode = RunningMode::LIVE_STREAM,
            .result_callback =
                forward_to(handlers, &ResultHandlers::callback_pose, ThreadPriority::kNormal)},
        "pose");
    // Made with the others rather than on the frame loop so that a failure reaches the caller
    // of the start.
    hands_left = create_landmarker<vision::HandLandmarker>(
        vision::HandLandmarkerOptions{
            .base_options = {.model_asset_path = hand_model},
            .running_mode = RunningMode::LIVE_STREAM,
            .num_hands = 1,
            .result_callback = forward_to(handlers, &ResultHandlers::callback_hands_left,
                                          ThreadPriority::kBelowPose)},
        "left-hand");
    hands_right = create_landmarker<vision::HandLandmarker>(
        vision::HandLandmarkerOptions{
            .base_options = {.model_asset_path = hand_model},
            .running_mode = RunningMode::LIVE_STREAM,
            .num_hands = 1,
            .result_callback = forward_to(handlers, &ResultHandlers::callback_hands_right,
                                          ThreadPriority::kBelowPose)},
        "right-hand");
  } catch (...) {
    close_all();
    throw;
  }
}

LiveLandmarkers::~LiveLandmarkers() { close_all(); }

void LiveLandmarkers::close_all() {
  close(face);
  close(pose);
  close(hands);
  close(hands_left);
  close(hands_right);
}

}  // namespace orvane::tracking
