#pragma once

#include <opencv2/core/mat.hpp>

#include <cstdint>
#include <optional>
#include <vector>

#include "offline_landmarkers.h"
#include "orvane/offline/stage_times.h"
#include "orvane/projects/frame_record.h"
#include "orvane/tracking/landmark_extraction.h"
#include "orvane/vision/containers.h"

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

// Runs the pose landmarker on the whole BGR frame and, when it finds a person, the hand and face
// landmarkers on crops cut around the pose; every landmarker gets the same timestamp.
FrameDetection detect_frame(OfflineLandmarkers& landmarkers, const cv::Mat& frame,
                            std::int64_t timestamp_ms, double y_scale, StageTimes* stage_times);

// Draws, in place on the full-size frame: the hands that were recorded, the pose, the face.
void draw_frame_detection(cv::Mat& frame, const FrameDetection& detection);

}  // namespace orvane::offline
