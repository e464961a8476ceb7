#include "live_landmarkers.h"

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

// A handler of `handlers` as a landmarker's result callback.
template <typename Result>
auto forward_to(ResultHandlers& handlers,
                void (ResultHandlers::*handler)(vision::StatusOr<Result>, const vision::Image&,
                                                int64_t)) {
  return [&handlers, handler](vision::StatusOr<Result> result, const vision::Image& image,
                              int64_t timestamp_ms) {
    (handlers.*handler)(std::move(result), image, timestamp_ms);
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
            .result_callback = forward_to(handlers, &ResultHandlers::callback_hands)},
        "two-hand");
    face = create_landmarker<vision::FaceLandmarker>(
        vision::FaceLandmarkerOptions{
            .base_options = {.model_asset_path = model_files.face.string()},
            .running_mode = RunningMode::LIVE_STREAM,
            .num_faces = 1,
            .output_face_blendshapes = true,
            .output_facial_transformation_matrixes = false,
            .result_callback = forward_to(handlers, &ResultHandlers::callback_face)},
        "face");
    pose = create_landmarker<vision::PoseLandmarker>(
        vision::PoseLandmarkerOptions{
            .base_options = {.model_asset_path = model_files.pose_lite.string()},
            .running_mode = RunningMode::LIVE_STREAM,
            .result_callback = forward_to(handlers, &ResultHandlers::callback_pose)},
        "pose");
    // Made with the others rather than on the frame loop so that a failure reaches the caller
    // of the start.
    hands_left = create_landmarker<vision::HandLandmarker>(
        vision::HandLandmarkerOptions{
            .base_options = {.model_asset_path = hand_model},
            .running_mode = RunningMode::LIVE_STREAM,
            .num_hands = 1,
            .result_callback = forward_to(handlers, &ResultHandlers::callback_hands_left)},
        "left-hand");
    hands_right = create_landmarker<vision::HandLandmarker>(
        vision::HandLandmarkerOptions{
            .base_options = {.model_asset_path = hand_model},
            .running_mode = RunningMode::LIVE_STREAM,
            .num_hands = 1,
            .result_callback = forward_to(handlers, &ResultHandlers::callback_hands_right)},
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
