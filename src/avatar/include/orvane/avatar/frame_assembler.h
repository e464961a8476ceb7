#pragma once

#include "orvane/avatar/humanoid.h"
#include "orvane/avatar/motion_message.h"

#include <cstdint>
#include <optional>

namespace orvane::avatar {

// Which road a frame came from, told by its "/MP/POSEFULL": 198 values live; 231 values or no
// arguments in playback.
enum class MotionRoad : std::uint8_t { live, playback };

struct AssemblyOptions {
  // How long a frame waits after its "/MP/POSEFULL" for the hand messages that follow it.
  double settle_ms = 10.0;
  // Live road: a face, blendshape or hand part not refreshed for this long counts as absent
  // (the live tracker sends nothing at all for a face it lost).
  double stale_after_ms = 500.0;
};

// Builds frames from the messages of either road.
//
// Each frame's `view`: playback frames come from videos, which are never flipped; live frames as
// the latest "/Orvane/Mirrored" said.
//
// Each "/MP/POSEFULL" starts a frame, which takes the latest of every other part. The frame is
// complete at the first of: an "/MP/RH" (the last message of a playback frame and of the live
// hand handlers), the next "/MP/AUX" or "/MP/POSEFULL", or `settle_ms` after it began. A face or
// blendshape part counts only when it arrived after the latest "/MP/AUX", since both roads send
// the face right after its "/MP/AUX": a playback frame without "/MP/FACELM" has no face. Hands
// are kept until replaced, as playback expects for the frames whose hand is kept; on the live
// road a part older than `stale_after_ms` counts as absent.
class FrameAssembler {
 public:
  explicit FrameAssembler(AssemblyOptions options = {});

  // Takes one message that arrived at `now_seconds` (a clock that never goes back). Returns the
  // frame it completed, valid until the next call. Throws StreamValueError for a value list no
  // road sends, leaving the assembler as it was.
  const MotionFrame* add(const MotionMessage& message, double now_seconds);
  // The waiting frame once its settle time has passed by `now_seconds`.
  const MotionFrame* complete_due(double now_seconds);
  // When the waiting frame becomes due; nothing when no frame waits.
  std::optional<double> due_seconds() const;
  // The road of the latest "/MP/POSEFULL".
  MotionRoad road() const { return road_; }

 private:
  const MotionFrame* complete_waiting();
  bool fresh(double part_seconds) const;

  AssemblyOptions options_;
  MotionFrame latest_;    // every part as last received
  MotionFrame incoming_;  // a pose checked here before it replaces the latest
  MotionFrame completed_;
  MotionRoad road_ = MotionRoad::live;
  // As the latest "/Orvane/Mirrored" said; a sender that never says is taken to mirror, as the
  // window's webcam does by default.
  PictureView live_view_ = PictureView::mirrored;
  std::optional<double> waiting_since_;
  // Arrival order, for which face belongs to which "/MP/AUX".
  std::uint64_t messages_ = 0;
  std::uint64_t aux_order_ = 0;
  std::uint64_t face_order_ = 0;
  std::uint64_t blendshape_order_ = 0;
  // Arrival times, for how old a part is.
  double face_seconds_;
  double blendshape_seconds_;
  double left_hand_seconds_;
  double right_hand_seconds_;
};

}  // namespace orvane::avatar
