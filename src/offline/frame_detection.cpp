#include "frame_detection.h"

#include "orvane/tracking/detector.h"
#include "orvane/tracking/drawing.h"

namespace orvane::offline {
namespace {

using tracking::Region;

std::vector<double> as_doubles(const std::vector<float>& values) {
  return {values.begin(), values.end()};
}

// 231 values: image landmarks, world landmarks, then the image landmarks' visibilities.
std::vector<double> stored_pose(const vision::NormalizedLandmarks& image_landmarks,
                                const vision::Landmarks& world_landmarks) {
  std::vector<double> values = as_doubles(tracking::pose_payload(image_landmarks, world_landmarks));
  values.reserve(projects::kPoseValues);
  for (const auto& point : image_landmarks.landmarks)
    values.push_back(point.visibility.value_or(0));
  return values;
}

void detect_hands(OfflineLandmarkers& landmarkers, const cv::Mat& frame, std::int64_t timestamp_ms,
                  const Region& left, const Region& right, FrameDetection& detection) {
  auto image_of = [](const cv::Mat& crop) { return tracking::Detector::opencv_to_mp_image(crop); };
  if (left.found && right.found && tracking::boxes_overlap(*left.bbox, *right.bbox)) {
    const tracking::CropBox merged = tracking::merge_boxes(*left.bbox, *right.bbox);
    const auto result = landmarkers.hands->detect_for_video(
        image_of(tracking::crop_image(frame, merged)), timestamp_ms);
    tracking::HandsData hands = tracking::extract_hand_landmarks_data(result, merged);
    detection.record.lh = as_doubles(hands.left);
    detection.record.rh = as_doubles(hands.right);
    detection.left_2d = hands.left_2d;
    detection.right_2d = hands.right_2d;
    return;
  }
  if (left.found) {
    const auto result = landmarkers.hands_left->detect_for_video(image_of(left.crop), timestamp_ms);
    tracking::SingleHandData hand = tracking::extract_single_hand_landmarks_data(result, left.bbox);
    detection.record.lh = as_doubles(hand.payload);
    detection.left_2d = hand.points_2d;
  }
  if (right.found) {
    const auto result =
        landmarkers.hands_right->detect_for_video(image_of(right.crop), timestamp_ms);
    tracking::SingleHandData hand =
        tracking::extract_single_hand_landmarks_data(result, right.bbox);
    detection.record.rh = as_doubles(hand.payload);
    detection.right_2d = hand.points_2d;
  }
}

void detect_face(OfflineLandmarkers& landmarkers, std::int64_t timestamp_ms, const Region& face,
                 double y_scale, FrameDetection& detection) {
  auto result = landmarkers.face->detect_for_video(
      tracking::Detector::opencv_to_mp_image(face.crop), timestamp_ms);
  if (result.face_landmarks.empty()) return;
  std::vector<vision::NormalizedLandmark>& mapped = result.face_landmarks.front().landmarks;
  tracking::crop_space_to_original_space(mapped, *face.bbox);
  detection.face = mapped;
  if (!tracking::is_send_face_landmarks(*detection.pose, detection.left_2d, detection.right_2d))
    return;
  std::vector<double>& values = detection.record.face_lm;
  values.reserve(3 * mapped.size());
  for (const auto& point : mapped) {
    values.push_back(point.x);
    values.push_back(-static_cast<double>(point.y) * y_scale);
    values.push_back(point.z);
  }
  if (result.face_blendshapes && !result.face_blendshapes->empty())
    detection.record.blendshapes =
        as_doubles(tracking::blendshape_scores(result.face_blendshapes->front()));
}

}  // namespace

FrameDetection detect_pose(OfflineLandmarkers& landmarkers, const vision::Image& frame_image,
                           std::int64_t timestamp_ms, double y_scale, StageTimes* stage_times) {
  FrameDetection detection;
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

PoseRegions cut_pose_regions(const FrameDetection& detection, const cv::Mat& frame) {
  if (!detection.pose) return {};
  return {tracking::crop_roi(*detection.pose, tracking::kLeftHandPoseIndices, frame,
                             tracking::kHandBufferFactor),
          tracking::crop_roi(*detection.pose, tracking::kRightHandPoseIndices, frame,
                             tracking::kHandBufferFactor),
          tracking::crop_roi(*detection.pose, tracking::kFacePoseIndices, frame,
                             tracking::kFaceBufferFactor)};
}

void detect_frame_hands(OfflineLandmarkers& landmarkers, const cv::Mat& frame,
                        std::int64_t timestamp_ms, const PoseRegions& regions,
                        FrameDetection& detection, StageTimes* stage_times) {
  if (!regions.left.found && !regions.right.found) return;
  StageClock clock(stage_times ? &stage_times->hands : nullptr);
  detect_hands(landmarkers, frame, timestamp_ms, regions.left, regions.right, detection);
}

void detect_frame_face(OfflineLandmarkers& landmarkers, std::int64_t timestamp_ms,
                       const PoseRegions& regions, double y_scale, FrameDetection& detection,
                       StageTimes* stage_times) {
  if (!regions.face.found) return;
  StageClock clock(stage_times ? &stage_times->face : nullptr);
  detect_face(landmarkers, timestamp_ms, regions.face, y_scale, detection);
}

void draw_frame_detection(cv::Mat& frame, const FrameDetection& detection) {
  if (!detection.record.lh.empty()) tracking::draw_hand_landmarks(frame, detection.left_2d);
  if (!detection.record.rh.empty()) tracking::draw_hand_landmarks(frame, detection.right_2d);
  if (detection.pose) tracking::draw_pose_landmarks(frame, *detection.pose);
  if (detection.face) tracking::draw_face_landmarks(frame, *detection.face);
}

}  // namespace orvane::offline
