/*
 * Turns landmarker results into outgoing messages and keeps the latest pose and hand points for
 * the face callback to read. The callbacks fill member buffers that are reused from call to call,
 * so one callback must not run twice at once. What crosses from one callback to another goes
 * through atomic shared pointers to separate copies. Exceptions thrown in a callback's body are
 * logged there instead of reaching the caller.
 */
#include "orvane/tracking/result_handlers.h"

#include <stdexcept>

#include "handler_log.h"
#include "orvane/protocol/motion_messages.h"

namespace orvane::tracking {
namespace {

// Fills a separate copy before swapping the pointer, so a reader sees either the old points or the
// complete new ones, and the caller may overwrite its own buffer at once.
void publish(const HandPoints2d& points, vision::RecyclingPool<HandPoints2d>& pool,
             std::atomic<std::shared_ptr<const HandPoints2d>>& latest) {
  const std::shared_ptr<HandPoints2d> copy = pool.acquire();
  *copy = points;
  latest.store(copy);
}

}  // namespace

// Both hand pointers start at default points because callback_face dereferences them even when no
// hand result has arrived yet.
ResultHandlers::ResultHandlers(SessionSender sender, double y_scale, protocol::PictureFlip flip,
                               diagnostics::Diagnostics& diagnostics)
    : sender_(sender),
      diagnostics_(diagnostics),
      y_scale_(y_scale),
      flip_(flip),
      left_hand_landmarks2d_(std::make_shared<const HandPoints2d>()),
      right_hand_landmarks2d_(std::make_shared<const HandPoints2d>()) {}

void ResultHandlers::callback_pose(const vision::StatusOr<vision::PoseLandmarkerResult>& result,
                                   const vision::Image&, int64_t timestamp_ms) {
  try {
    const auto& value = result.value();
    // Without a person nothing is sent, and the previous pose snapshot stays in place for
    // callback_face.
    if (value.pose_landmarks.empty()) return;
    if (value.pose_world_landmarks.empty())
      throw std::runtime_error("pose result without world landmarks");
    fill_pose_payload(value.pose_landmarks[0], value.pose_world_landmarks[0], pose_payload_);
    // The mirrored flag goes out ahead of the pose. A send that fails throws, which skips the
    // later sends and the snapshot.
    sender_.send("callback_pose", protocol::kMirroredAddress, protocol::mirrored_value(flip_),
                 timestamp_ms);
    sender_.send("callback_pose", protocol::kPoseAddress, pose_payload_, timestamp_ms);
    const std::shared_ptr<PoseLandmarks> pose = pose_snapshots_.acquire();
    // The landmarks are copied because the result belongs to the caller, while the snapshot is
    // read after this call.
    pose->assign(value.pose_landmarks[0].landmarks.begin(),
                 value.pose_landmarks[0].landmarks.end());
    pose_landmarks_.store(pose);
  } catch (...) {
    log_function_error(diagnostics_, "callback_pose", current_exception_description());
  }
}

void ResultHandlers::callback_face(const vision::StatusOr<vision::FaceLandmarkerResult>& result,
                                   const vision::Image&, int64_t timestamp_ms) {
  try {
    // Taken first so the entry is consumed whatever the result holds.
    const auto bbox = get_bbox_for_timestamp(timestamp_ms, queues_.face);
    // Each snapshot is loaded once and held for the whole call, so a hand or pose callback that
    // publishes meanwhile does not change it. It may stem from another frame than timestamp_ms.
    const auto pose = pose_landmarks_.load();
    const auto left = left_hand_landmarks2d_.load();
    const auto right = right_hand_landmarks2d_.load();
    FaceData& face = face_;
    // Unlike in the hand callbacks, a missing box is passed on here instead of ending the call.
    if (!fill_face_data(result.value(), bbox, pose.get(), *left, *right, face) || !face.send)
      return;
    fill_face_values(face.landmarks, y_scale_, face_values_);
    sender_.send("callback_face", protocol::kAuxAddress, static_cast<float>(y_scale_),
                 timestamp_ms);
    sender_.send("callback_face", protocol::kFaceAddress, face_values_, timestamp_ms);
    if (face.blendshapes)
      sender_.send("callback_face", protocol::kBlendshapesAddress, *face.blendshapes, timestamp_ms);
  } catch (...) {
    log_function_error(diagnostics_, "callback_face", current_exception_description());
  }
}

void ResultHandlers::callback_hands(const vision::StatusOr<vision::HandLandmarkerResult>& result,
                                    const vision::Image&, int64_t timestamp_ms) {
  try {
    const auto bbox = get_bbox_for_timestamp(timestamp_ms, queues_.both_hands);
    // Without a box nothing is sent, and the hand points published earlier remain.
    if (!bbox) return;
    HandsData& data = hands_;
    fill_hand_landmarks_data(result.value(), bbox, data);
    // Published before the sends, so a failing send does not keep new points from callback_face.
    publish(data.left_2d, both_hands_points_, left_hand_landmarks2d_);
    publish(data.right_2d, both_hands_points_, right_hand_landmarks2d_);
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
    // Queue, buffer and points pool are separate from those of the right hand and of
    // callback_hands, but the published pointer and the address are the ones callback_hands uses
    // for the left hand.
    SingleHandData& data = left_hand_;
    fill_single_hand_landmarks_data(result.value(), bbox, data);
    publish(data.points_2d, left_hand_points_, left_hand_landmarks2d_);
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
    SingleHandData& data = right_hand_;
    fill_single_hand_landmarks_data(result.value(), bbox, data);
    // Mirrors callback_hands_left: the points are published first, then the payload is sent.
    publish(data.points_2d, right_hand_points_, right_hand_landmarks2d_);
    sender_.send("callback_hands_right", protocol::kRightHandAddress, data.payload, timestamp_ms);
  } catch (...) {
    log_function_error(diagnostics_, "callback_hands_right", current_exception_description());
  }
}

}  // namespace orvane::tracking
