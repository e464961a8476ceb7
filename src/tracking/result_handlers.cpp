#include "orvane/tracking/result_handlers.h"

#include <stdexcept>

#include "handler_log.h"
#include "orvane/protocol/motion_messages.h"

namespace orvane::tracking {

ResultHandlers::ResultHandlers(SessionSender sender, double y_scale,
                               diagnostics::Diagnostics& diagnostics)
    : sender_(sender),
      diagnostics_(diagnostics),
      y_scale_(y_scale),
      left_hand_landmarks2d_(std::make_shared<const HandPoints2d>()),
      right_hand_landmarks2d_(std::make_shared<const HandPoints2d>()) {}

void ResultHandlers::callback_pose(const vision::StatusOr<vision::PoseLandmarkerResult>& result,
                                   const vision::Image&, int64_t timestamp_ms) {
  try {
    const auto& value = result.value();
    if (value.pose_landmarks.empty()) return;
    if (value.pose_world_landmarks.empty())
      throw std::runtime_error("pose result without world landmarks");
    const auto payload = pose_payload(value.pose_landmarks[0], value.pose_world_landmarks[0]);
    sender_.send("callback_pose", protocol::kPoseAddress, payload, timestamp_ms);
    pose_landmarks_.store(std::make_shared<const PoseLandmarks>(value.pose_landmarks[0].landmarks));
  } catch (...) {
    log_function_error(diagnostics_, "callback_pose", current_exception_description());
  }
}

void ResultHandlers::callback_face(const vision::StatusOr<vision::FaceLandmarkerResult>& result,
                                   const vision::Image&, int64_t timestamp_ms) {
  try {
    // Taken first so the entry is consumed whatever the result holds.
    const auto bbox = get_bbox_for_timestamp(timestamp_ms, queues_.face);
    const auto pose = pose_landmarks_.load();
    const auto left = left_hand_landmarks2d_.load();
    const auto right = right_hand_landmarks2d_.load();
    const auto face = extract_face_data(result.value(), bbox, pose.get(), *left, *right);
    if (!face || !face->send) return;
    const std::vector<double> values = face_values(face->landmarks, y_scale_);
    sender_.send("callback_face", protocol::kAuxAddress, static_cast<float>(y_scale_),
                 timestamp_ms);
    sender_.send("callback_face", protocol::kFaceAddress,
                 std::vector<float>(values.begin(), values.end()), timestamp_ms);
    if (face->blendshapes)
      sender_.send("callback_face", protocol::kBlendshapesAddress, *face->blendshapes,
                   timestamp_ms);
  } catch (...) {
    log_function_error(diagnostics_, "callback_face", current_exception_description());
  }
}

void ResultHandlers::callback_hands(const vision::StatusOr<vision::HandLandmarkerResult>& result,
                                    const vision::Image&, int64_t timestamp_ms) {
  try {
    const auto bbox = get_bbox_for_timestamp(timestamp_ms, queues_.both_hands);
    if (!bbox) return;
    HandsData data = extract_hand_landmarks_data(result.value(), bbox);
    left_hand_landmarks2d_.store(std::make_shared<const HandPoints2d>(data.left_2d));
    right_hand_landmarks2d_.store(std::make_shared<const HandPoints2d>(data.right_2d));
    sender_.send("callback_hands", protocol::kLeftHandAddress, data.left, timestamp_ms);
    sender_.send("callback_hands", protocol::kRightHandAddress, data.right, timestamp_ms);
  } catch (...) {
    log_function_error(diagnostics_, "callback_hands", current_exception_description());
  }
}

void ResultHandlers::callback_hands_left(
    const vision::StatusOr<vision::HandLandmarkerResult>& result, const vision::Image&,
    int64_t timestamp_ms) {
  try {
    const auto bbox = get_bbox_for_timestamp(timestamp_ms, queues_.left_hand);
    if (!bbox) return;
    SingleHandData data = extract_single_hand_landmarks_data(result.value(), bbox);
    left_hand_landmarks2d_.store(std::make_shared<const HandPoints2d>(data.points_2d));
    sender_.send("callback_hands_left", protocol::kLeftHandAddress, data.payload, timestamp_ms);
  } catch (...) {
    log_function_error(diagnostics_, "callback_hands_left", current_exception_description());
  }
}

void ResultHandlers::callback_hands_right(
    const vision::StatusOr<vision::HandLandmarkerResult>& result, const vision::Image&,
    int64_t timestamp_ms) {
  try {
    const auto bbox = get_bbox_for_timestamp(timestamp_ms, queues_.right_hand);
    if (!bbox) return;
    SingleHandData data = extract_single_hand_landmarks_data(result.value(), bbox);
    right_hand_landmarks2d_.store(std::make_shared<const HandPoints2d>(data.points_2d));
    sender_.send("callback_hands_right", protocol::kRightHandAddress, data.payload, timestamp_ms);
  } catch (...) {
    log_function_error(diagnostics_, "callback_hands_right", current_exception_description());
  }
}

}  // namespace orvane::tracking
