#include "session_status.h"

#include "orvane/protocol/motion_messages.h"

#include <cstdio>

namespace orvane::track {
namespace {

// The one message each result handler sends per landmarker result.
struct ResultMessage {
  std::string_view function_name;
  std::string_view address;
  std::atomic<int64_t> SessionStatus::*count;
};

}  // namespace

void SessionStatus::frame_accepted(int64_t) { accepted_frames_.fetch_add(1); }

void SessionStatus::message_sent(std::string_view function_name, std::string_view address,
                                 int64_t) {
  // A two-hand result sends both hands; it counts once, by its left hand.
  const ResultMessage result_messages[] = {
      {"callback_pose", protocol::kPoseAddress, &SessionStatus::pose_results_},
      {"callback_hands", protocol::kLeftHandAddress, &SessionStatus::hand_results_},
      {"callback_hands_left", protocol::kLeftHandAddress, &SessionStatus::hand_results_},
      {"callback_hands_right", protocol::kRightHandAddress, &SessionStatus::hand_results_},
      {"callback_face", protocol::kFaceAddress, &SessionStatus::face_results_},
  };
  for (const ResultMessage& message : result_messages)
    if (message.function_name == function_name && message.address == address)
      (this->*message.count).fetch_add(1);
}

std::string SessionStatus::take_line(double elapsed_s, std::string_view target) {
  auto per_second = [elapsed_s](std::atomic<int64_t>& count) {
    return elapsed_s > 0 ? static_cast<double>(count.exchange(0)) / elapsed_s : 0.0;
  };
  const double frames = per_second(accepted_frames_);
  const double pose = per_second(pose_results_);
  const double hands = per_second(hand_results_);
  const double face = per_second(face_results_);
  char line[256];
  std::snprintf(line, sizeof line,
                "orvane-track: %.1f frames/s accepted; results/s: pose %.1f, hands %.1f, face "
                "%.1f; sending to %.*s",
                frames, pose, hands, face, static_cast<int>(target.size()), target.data());
  return line;
}

}  // namespace orvane::track
