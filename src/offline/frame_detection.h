#pragma once

#include <opencv2/core/mat.hpp>

#include <cstdint>
#include <optional>
#include <vector>

#include "offline_landmarkers.h"
#include "orvane/offline/stage_times.h"
#include "orvane/projects/frame_record.h"
#include "orvane/tracking/frame_pipeline.h"
#include "orvane/tracking/landmark_extraction.h"
#include "orvane/vision/containers.h"
#include "orvane/vision/image.h"

namespace orvane::offline {

// What the landmarkers found in one frame: its record and what is drawn on its picture.
struct FrameDetection {
  projects::FrameRecord record;
  std::optional<std::vector<vision::NormalizedLandmark>> pose;
  tracking::HandPoints2d left_2d{};
  tracking::HandPoints2d right_2d{};
  // In full-frame coordinates; present whenever the face landmarker found a face, also when the
  // record withholds it because a hand covers the face.
  std::optional<std::vector<vision::NormalizedLandmark>> face;
};

// A frame is detected in three steps, each with landmarkers of its own, so that consecutive
// frames can be in different steps at once; every landmarker gets the frame's timestamp.
// Pose: the pose landmarker on the whole frame (`frame_image` is its model image); the
// detection holds the record's pose when a person was found.
FrameDetection detect_pose(OfflineLandmarkers& landmarkers, const vision::Image& frame_image,
                           std::int64_t timestamp_ms, double y_scale, StageTimes* stage_times);

// The hand and face crops around the detection's pose in the BGR frame (views into it); none
// without a pose.
tracking::FrameCrops cut_crops(const FrameDetection& detection, const cv::Mat& frame);

// Hands: the hand landmarkers on the hand crops.
void detect_frame_hands(OfflineLandmarkers& landmarkers, std::int64_t timestamp_ms,
                        const tracking::FrameCrops& crops, FrameDetection& detection,
                        StageTimes* stage_times);

// Face: the face landmarker on the face region when it was found; after the hands, whose
// points decide whether the record keeps the face.
void detect_frame_face(OfflineLandmarkers& landmarkers, std::int64_t timestamp_ms,
                       const tracking::FrameCrops& crops, double y_scale, FrameDetection& detection,
                       StageTimes* stage_times);

// Draws, in place on the full-size frame: the hands that were recorded, the pose, the face.
void draw_frame_detection(cv::Mat& frame, const FrameDetection& detection);

}  // namespace orvane::offline
