#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "orvane/diagnostics/diagnostics.h"
#include "orvane/protocol/motion_messages.h"
#include "orvane/tracking/landmark_extraction.h"
#include "orvane/tracking/region_queue.h"
#include "orvane/tracking/session_sender.h"
#include "orvane/vision/face_landmarker.h"
#include "orvane/vision/hand_landmarker.h"
#include "orvane/vision/image.h"
#include "orvane/vision/pose_landmarker.h"
#include "orvane/vision/recycling_pool.h"

namespace orvane::tracking {

// The crop boxes of one session by the landmarker their crops go to: the frame loop is the only
// producer of each, the matching handler the only consumer.
struct RegionQueues {
  RegionQueue both_hands;
  RegionQueue left_hand;
  RegionQueue right_hand;
  RegionQueue face;
};

// The result handlers of one live session's landmarkers, each called on its landmarker's own
// thread, and the latest results they share with each other and with the frame loop. Each
// handler catches every failure of its own and reports it as one ERROR line on standard error.
class ResultHandlers {
 public:
  // `y_scale` is the frame's height over its width; `flip` whether the frames were mirrored.
  // Failures are written to `diagnostics` as ERROR lines.
  ResultHandlers(SessionSender sender, double y_scale, protocol::PictureFlip flip,
                 diagnostics::Diagnostics& diagnostics = diagnostics::standard_streams());
  ResultHandlers(const ResultHandlers&) = delete;
  ResultHandlers& operator=(const ResultHandlers&) = delete;

  // Sends "/Orvane/Mirrored" and "/MP/POSEFULL" and keeps the person as the latest pose; no person
  // keeps the old one.
  void callback_pose(const vision::StatusOr<vision::PoseLandmarkerResult>& result,
                     const vision::Image& image, int64_t timestamp_ms);
  // "/MP/AUX", "/MP/FACELM", "/MP/BS", unless a hand covers the face or no pose has come yet.
  void callback_face(const vision::StatusOr<vision::FaceLandmarkerResult>& result,
                     const vision::Image& image, int64_t timestamp_ms);
  // "/MP/LH" and "/MP/RH" from the merged crop; dropped without its box.
  void callback_hands(const vision::StatusOr<vision::HandLandmarkerResult>& result,
                      const vision::Image& image, int64_t timestamp_ms);
  // The side's message from its own crop, whatever the hand's label; dropped without its box.
  void callback_hands_left(const vision::StatusOr<vision::HandLandmarkerResult>& result,
                           const vision::Image& image, int64_t timestamp_ms);
  void callback_hands_right(const vision::StatusOr<vision::HandLandmarkerResult>& result,
                            const vision::Image& image, int64_t timestamp_ms);

  // Where the frame loop puts the box of each crop before it submits the crop.
  RegionQueues& region_queues() { return queues_; }
  // The latest pose with a person, or null.
  std::shared_ptr<const PoseLandmarks> latest_pose() const { return pose_landmarks_.load(); }

 private:
  const SessionSender sender_;
  diagnostics::Diagnostics& diagnostics_;
  const double y_scale_;
  const protocol::PictureFlip flip_;
  RegionQueues queues_;
  // Each replaced whole; readers take one snapshot.
  std::atomic<std::shared_ptr<const PoseLandmarks>> pose_landmarks_;
  std::atomic<std::shared_ptr<const HandPoints2d>> left_hand_landmarks2d_;
  std::atomic<std::shared_ptr<const HandPoints2d>> right_hand_landmarks2d_;

  // A snapshot pool can have out at once: the two it may have published (left and right), one
  // held by each reader (the frame loop, the face handler) and the one being written.
  static constexpr std::size_t kSnapshotsInFlight = 5;

  // Each handler's own, kept from frame to frame (a handler runs on one thread): the snapshots
  // it publishes come from its pools, its messages are built in its buffers.
  vision::RecyclingPool<PoseLandmarks> pose_snapshots_{kSnapshotsInFlight,
                                                       PoseLandmarks(kPoseLandmarkCount)};
  std::vector<float> pose_payload_;
  FaceData face_;
  std::vector<float> face_values_;
  HandsData hands_;
  vision::RecyclingPool<HandPoints2d> both_hands_points_{kSnapshotsInFlight, HandPoints2d{}};
  SingleHandData left_hand_;
  vision::RecyclingPool<HandPoints2d> left_hand_points_{kSnapshotsInFlight, HandPoints2d{}};
  SingleHandData right_hand_;
  vision::RecyclingPool<HandPoints2d> right_hand_points_{kSnapshotsInFlight, HandPoints2d{}};
};

}  // namespace orvane::tracking
