/*
 * Creates the video landmarkers for pose, hands and face, and closes them when their holder is
 * destroyed. Each factory returns an OfflineLandmarkers with only its own members set, the rest
 * staying null, so each detection step can own a separate set. Creation failures surface as
 * std::runtime_error.
 */
#include "offline_landmarkers.h"

#include <string_view>

namespace orvane::offline {
namespace {

// Rethrows a creation failure with the kind and model path added. The kind is needed because the
// three hand landmarkers load the same model file, so the path alone would not tell which one
// failed.
template <typename Landmarker, typename Options>
std::unique_ptr<Landmarker> create_landmarker(const Options& options, std::string_view kind) {
  try {
    return Landmarker::create(options);
  } catch (const std::exception& error) {
    throw std::runtime_error("cannot create the offline " + std::string(kind) +
                             " landmarker from " + options.base_options.model_asset_path + ": " +
                             error.what());
  }
}

}  // namespace

// The null checks serve the partly filled holders the factories return. They also matter when a
// later creation throws: the holder is then destroyed with only the earlier landmarkers set, and
// those are closed.
OfflineLandmarkers::~OfflineLandmarkers() {
  if (face) face->close();
  if (hands_right) hands_right->close();
  if (hands_left) hands_left->close();
  if (hands) hands->close();
  if (pose) pose->close();
}

// VIDEO mode answers each call itself: no result callback. The pose step sets the pipeline's
// pace: with one thread per network, a helper takes tasks of its networks whenever the other
// steps leave a processor idle.
OfflineLandmarkers create_pose_landmarker(const tracking::ModelFiles& model_files,
                                          int num_threads) {
  // With num_threads 1 the pose network gets 2 threads in kHelpers sharing; with 4 it gets 4 in
  // kPool sharing.
  const bool helped = num_threads == 1;
  OfflineLandmarkers landmarkers;
  landmarkers.pose = create_landmarker<vision::PoseLandmarker>(
      vision::PoseLandmarkerOptions{
          .base_options = {.model_asset_path = model_files.pose_heavy.string(),
                           .num_threads = helped ? 2 : num_threads,
                           .thread_sharing = helped ? vision::ThreadSharing::kHelpers
                                                    : vision::ThreadSharing::kPool},
          .running_mode = vision::RunningMode::VIDEO,
          .result_callback = nullptr},
      "pose");
  return landmarkers;
}

OfflineLandmarkers create_hand_landmarkers(const tracking::ModelFiles& model_files,
                                           int num_threads) {
  const vision::BaseOptions hand_model{.model_asset_path = model_files.hand.string(),
                                       .num_threads = num_threads};
  OfflineLandmarkers landmarkers;
  landmarkers.hands = create_landmarker<vision::HandLandmarker>(
      vision::HandLandmarkerOptions{.base_options = hand_model,
                                    .running_mode = vision::RunningMode::VIDEO,
                                    .num_hands = 2,
                                    .result_callback = nullptr},
      "two-hand");
  // The same options serve two separate instances, because VIDEO mode carries tracking from one
  // call to the next: sharing one instance would mix the left hand's track with the right's.
  const vision::HandLandmarkerOptions one_hand{.base_options = hand_model,
                                               .running_mode = vision::RunningMode::VIDEO,
                                               .num_hands = 1,
                                               .result_callback = nullptr};
  landmarkers.hands_left = create_landmarker<vision::HandLandmarker>(one_hand, "left-hand");
  landmarkers.hands_right = create_landmarker<vision::HandLandmarker>(one_hand, "right-hand");
  return landmarkers;
}

OfflineLandmarkers create_face_landmarker(const tracking::ModelFiles& model_files,
                                          int num_threads) {
  OfflineLandmarkers landmarkers;
  // Blendshapes are requested because detect_face copies them into the record when the face may be
  // sent.
  landmarkers.face = create_landmarker<vision::FaceLandmarker>(
      vision::FaceLandmarkerOptions{.base_options = {.model_asset_path = model_files.face.string(),
                                                     .num_threads = num_threads},
                                    .running_mode = vision::RunningMode::VIDEO,
                                    .num_faces = 1,
                                    .output_face_blendshapes = true,
                                    .output_facial_transformation_matrixes = false,
                                    .result_callback = nullptr},
      "face");
  return landmarkers;
}

}  // namespace orvane::offline
