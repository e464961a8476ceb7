/*
 * Takes one video frame through pose, hand and face detection and gathers the results in a
 * FrameDetection, which holds both the values to record and the points to draw. detect_pose
 * creates it, cut_crops derives the image regions from its pose, and detect_frame_hands and then
 * detect_frame_face add to it. The face step reads the pose and hand points already stored, so the
 * order matters. Without a pose there are no crops, and both later steps return at once.
 */
#include "frame_detection.h"

#include "orvane/tracking/drawing.h"
#include "orvane/tracking/frame_pipeline.h"
#include "orvane/tracking/mp_image.h"

namespace orvane::offline {
namespace {

using tracking::Crop;
using tracking::opencv_to_mp_image;

std::vector<double> as_doubles(const std::vector<float>& values) {
  return {values.begin(), values.end()};
}

// 231 values: image landmarks, world landmarks, then the image landmarks' visibilities.
std::vector<double> stored_pose(const vision::NormalizedLandmarks& image_landmarks,
                                const vision::Landmarks& world_landmarks) {
  std::vector<double> values = as_doubles(tracking::pose_payload(image_landmarks, world_landmarks));
  values.reserve(projects::kPoseValues);
  // A missing visibility is stored as 0 rather than left out, so positions stay fixed: 33
  // landmarks give 2 x 99 coordinates plus 33 visibilities, 231 in all.
  for (const auto& point : image_landmarks.landmarks)
    values.push_back(point.visibility.value_or(0));
  return values;
}

void detect_hands(OfflineLandmarkers& landmarkers, const tracking::FrameCrops& crops,
                  std::int64_t timestamp_ms, FrameDetection& detection) {
  // One crop holding both hands goes to the two-hand landmarker alone; the return keeps the
  // single-hand landmarkers from running on the same frame.
  if (crops.both_hands) {
    const auto result = landmarkers.hands->detect_for_video(
        opencv_to_mp_image(crops.both_hands->pixels), timestamp_ms);
    tracking::HandsData hands =
        tracking::extract_hand_landmarks_data(result, crops.both_hands->bbox);
    detection.record.lh = as_doubles(hands.left);
    detection.record.rh = as_doubles(hands.right);
    detection.left_2d = hands.left_2d;
    detection.right_2d = hands.right_2d;
    return;
  }
  // The side is settled by which crop was cut, since the extraction is not told one. Either crop
  // may be absent, and that side's record and points then keep their initial values.
  if (const auto& left = crops.left_hand) {
    const auto result =
        landmarkers.hands_left->detect_for_video(opencv_to_mp_image(left->pixels), timestamp_ms);
    tracking::SingleHandData hand =
        tracking::extract_single_hand_landmarks_data(result, left->bbox);
    detection.record.lh = as_doubles(hand.payload);
    detection.left_2d = hand.points_2d;
  }
  if (const auto& right = crops.right_hand) {
    const auto result =
        landmarkers.hands_right->detect_for_video(opencv_to_mp_image(right->pixels), timestamp_ms);
    tracking::SingleHandData hand =
        tracking::extract_single_hand_landmarks_data(result, right->bbox);
    detection.record.rh = as_doubles(hand.payload);
    detection.right_2d = hand.points_2d;
  }
}

void detect_face(OfflineLandmarkers& landmarkers, std::int64_t timestamp_ms, const Crop& crop,
                 double y_scale, FrameDetection& detection) {
  const auto result =
      landmarkers.face->detect_for_video(opencv_to_mp_image(crop.pixels), timestamp_ms);
  // Dereferencing the pose relies on the crop having come from cut_crops, which yields none
  // without a pose.
  const auto face = tracking::extract_face_data(result, crop.bbox, &*detection.pose,
                                                detection.left_2d, detection.right_2d);
  if (!face) return;
  // Drawn even when a hand covers it; recorded only when it may be sent.
  detection.face = face->landmarks;
  if (!face->send) return;
  detection.record.face_lm = tracking::face_values(face->landmarks, y_scale);
  // Blendshapes are optional on their own, so a record can hold face landmarks without them.
  if (face->blendshapes) detection.record.blendshapes = as_doubles(*face->blendshapes);
}

}  // namespace

FrameDetection detect_pose(OfflineLandmarkers& landmarkers, const vision::Image& frame_image,
                           std::int64_t timestamp_ms, double y_scale, StageTimes* stage_times) {
  FrameDetection detection;
  // Set before the early return, so a frame without a person still carries its scale.
  detection.record.y_scale = y_scale;
  StageClock clock(stage_times ? &stage_times->pose : nullptr);
  const auto result = landmarkers.pose->detect_for_video(frame_image, timestamp_ms);
  if (result.pose_landmarks.empty()) return detection;
  if (result.pose_world_landmarks.empty())
    throw std::runtime_error("pose result without world landmarks");
  detection.record.pose_full =
      stored_pose(result.pose_landmarks.front(), result.pose_world_landmarks.front());
  detection.pose = result.pose_landmarks.front().landmarks;
  return detection;
}

tracking::FrameCrops cut_crops(const FrameDetection& detection, const cv::Mat& frame) {
  // Crops are views into the frame: it has to outlive them, and drawing on it before the hand and
  // face steps finish would change the pixels they detect on.
  if (!detection.pose) return {};
  return tracking::cut_frame_crops(*detection.pose, frame);
}

void detect_frame_hands(OfflineLandmarkers& landmarkers, std::int64_t timestamp_ms,
                        const tracking::FrameCrops& crops, FrameDetection& detection,
                        StageTimes* stage_times) {
  // Returning before the clock starts keeps frames without a hand crop out of the stage's run
  // count.
  if (!crops.has_hand_crop()) return;
  StageClock clock(stage_times ? &stage_times->hands : nullptr);
  detect_hands(landmarkers, crops, timestamp_ms, detection);
}

void detect_frame_face(OfflineLandmarkers& landmarkers, std::int64_t timestamp_ms,
                       const tracking::FrameCrops& crops, double y_scale, FrameDetection& detection,
                       StageTimes* stage_times) {
  if (!crops.face) return;
  StageClock clock(stage_times ? &stage_times->face : nullptr);
  detect_face(landmarkers, timestamp_ms, *crops.face, y_scale, detection);
}

void draw_frame_detection(cv::Mat& frame, const FrameDetection& detection) {
  // The 2D points exist even when no hand was found, so the recorded values decide whether to draw
  // them.
  if (!detection.record.lh.empty()) tracking::draw_hand_landmarks(frame, detection.left_2d);
  if (!detection.record.rh.empty()) tracking::draw_hand_landmarks(frame, detection.right_2d);
  if (detection.pose) tracking::draw_pose_landmarks(frame, *detection.pose);
  if (detection.face) tracking::draw_face_landmarks(frame, *detection.face);
}

}  // namespace orvane::offline
