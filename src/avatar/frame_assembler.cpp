#include "orvane/avatar/frame_assembler.h"

#include "orvane/avatar/stream_values.h"

#include <limits>

namespace orvane::avatar {
namespace {

constexpr double kNever = -std::numeric_limits<double>::infinity();
constexpr std::size_t kPosePlaybackValueCount = 231;

}  // namespace

FrameAssembler::FrameAssembler(AssemblyOptions options)
    : options_(options),
      face_seconds_(kNever),
      blendshape_seconds_(kNever),
      left_hand_seconds_(kNever),
      right_hand_seconds_(kNever) {}

const MotionFrame* FrameAssembler::add(const MotionMessage& message, double now_seconds) {
  ++messages_;
  switch (message.address) {
    case MotionAddress::aux: {
      const MotionFrame* completed = complete_waiting();
      latest_.y_scale = message.values.at(0);
      aux_order_ = messages_;
      return completed;
    }
    case MotionAddress::face:
      set_face_values(latest_, message.values);
      face_seconds_ = now_seconds;
      face_order_ = messages_;
      return nullptr;
    case MotionAddress::blendshapes:
      set_blendshape_values(latest_, message.values);
      blendshape_seconds_ = now_seconds;
      blendshape_order_ = messages_;
      return nullptr;
    case MotionAddress::pose: {
      set_pose_values(incoming_, message.values);
      const MotionFrame* completed = complete_waiting();
      latest_.pose = incoming_.pose;
      latest_.time_seconds = now_seconds;
      road_ = message.values.empty() || message.values.size() == kPosePlaybackValueCount
                  ? MotionRoad::playback
                  : MotionRoad::live;
      // Video frames are never flipped; a live frame faces as the session last said.
      latest_.view = road_ == MotionRoad::playback ? PictureView::camera : live_view_;
      waiting_since_ = now_seconds;
      return completed;
    }
    case MotionAddress::mirrored:
      live_view_ = message.values.at(0) >= 0.5F ? PictureView::mirrored : PictureView::camera;
      return nullptr;
    case MotionAddress::left_hand:
      set_hand_values(latest_.left_hand, message.values);
      left_hand_seconds_ = now_seconds;
      return nullptr;
    case MotionAddress::right_hand:
      set_hand_values(latest_.right_hand, message.values);
      right_hand_seconds_ = now_seconds;
      return complete_waiting();
  }
  return nullptr;
}

const MotionFrame* FrameAssembler::complete_due(double now_seconds) {
  if (!waiting_since_ || now_seconds < *waiting_since_ + options_.settle_ms / 1000.0)
    return nullptr;
  return complete_waiting();
}

std::optional<double> FrameAssembler::due_seconds() const {
  if (!waiting_since_) return std::nullopt;
  return *waiting_since_ + options_.settle_ms / 1000.0;
}

bool FrameAssembler::fresh(double part_seconds) const {
  return road_ == MotionRoad::playback ||
         latest_.time_seconds - part_seconds <= options_.stale_after_ms / 1000.0;
}

const MotionFrame* FrameAssembler::complete_waiting() {
  if (!waiting_since_) return nullptr;
  waiting_since_.reset();
  completed_ = latest_;
  FaceLandmarks& face = completed_.face;
  face.present = face.present && face_order_ > aux_order_ && fresh(face_seconds_);
  face.has_blendshapes =
      face.has_blendshapes && blendshape_order_ > aux_order_ && fresh(blendshape_seconds_);
  completed_.left_hand.present = completed_.left_hand.present && fresh(left_hand_seconds_);
  completed_.right_hand.present = completed_.right_hand.present && fresh(right_hand_seconds_);
  return &completed_;
}

}  // namespace orvane::avatar
