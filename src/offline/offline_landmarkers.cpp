#include "offline_landmarkers.h"

#include <string_view>

namespace orvane::offline {
namespace {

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

OfflineLandmarkers::~OfflineLandmarkers() {
  if (face) face->close();
  if (hands_right) hands_right->close();
  if (hands_left) hands_left->close();
  if (hands) hands->close();
  if (pose) pose->close();
}

OfflineLandmarkers create_pose_landmarker(const tracking::ModelFiles& model_files,
                                          int num_threads) {
  OfflineLandmarkers landmarkers;
  vision::PoseLandmarkerOptions pose;
  pose.base_options = {model_files.pose_heavy.string(), num_threads};
  pose.running_mode = vision::RunningMode::VIDEO;
  landmarkers.pose = create_landmarker<vision::PoseLandmarker>(pose, "pose");
  return landmarkers;
}

OfflineLandmarkers create_hand_landmarkers(const tracking::ModelFiles& model_files,
                                           int num_threads) {
  OfflineLandmarkers landmarkers;
  vision::HandLandmarkerOptions hands;
  hands.base_options = {model_files.hand.string(), num_threads};
  hands.running_mode = vision::RunningMode::VIDEO;
  hands.num_hands = 2;
  landmarkers.hands = create_landmarker<vision::HandLandmarker>(hands, "two-hand");

  vision::HandLandmarkerOptions one_hand = hands;
  one_hand.num_hands = 1;
  landmarkers.hands_left = create_landmarker<vision::HandLandmarker>(one_hand, "left-hand");
  landmarkers.hands_right = create_landmarker<vision::HandLandmarker>(one_hand, "right-hand");
  return landmarkers;
}

OfflineLandmarkers create_face_landmarker(const tracking::ModelFiles& model_files,
                                          int num_threads) {
  OfflineLandmarkers landmarkers;
  vision::FaceLandmarkerOptions face;
  face.base_options = {model_files.face.string(), num_threads};
  face.running_mode = vision::RunningMode::VIDEO;
  face.num_faces = 1;
  face.output_face_blendshapes = true;
  face.output_facial_transformation_matrixes = false;
  landmarkers.face = create_landmarker<vision::FaceLandmarker>(face, "face");
  return landmarkers;
}

}  // namespace orvane::offline
