#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace orvane::landmarks {

// Whole-clip agreement in VIDEO mode. Tracking carries each frame's region into the next, so a
// change far below camera noise moves later frames; a clip is therefore judged against how far
// MediaPipe moves from itself when every frame is brightened by one 8-bit step.

// Bounds: our median and 90th percentile may be this factor above MediaPipe's own spread, and
// never need to be below the floor; our detection agreement may fall this far below its own.
inline constexpr double kSpreadFactor = 1.25;
inline constexpr double kSpreadFloor = 0.002;
inline constexpr double kAgreementSlack = 0.01;

// A pose point counts when MediaPipe's reference calls it visible; hand and face points always.
inline constexpr double kVisibleFrom = 0.5;

struct FrameError {
  int frame = 0;
  double xy = 0;  // mean x,y distance over the counted points (normalized image units)
};

struct DetectionMismatch {
  int frame = 0;
  int ours = 0;
  int reference = 0;
};

// One run of a clip against the reference, frame by frame.
struct ClipSpread {
  int frames = 0;
  std::vector<FrameError> errors;  // frames where both found the same, non-zero number of objects
  std::vector<DetectionMismatch> mismatches;

  double agreement() const;  // fraction of frames with the same number of detections
  double median() const;     // over `errors`: sorted[n / 2]
  double p90() const;        // sorted[floor(0.9 n)]
  double max() const;
};

// `other` against `reference` (files in the reference schema); `kind` is "pose", "hands" or
// "face". Several detections in a frame are paired the way that gives the smallest distance.
ClipSpread clip_spread(const nlohmann::json& other, const nlohmann::json& reference,
                       const std::string& kind);

struct ClipJudgement {
  ClipSpread ours;
  ClipSpread mediapipe;  // MediaPipe's brightened run against its own reference
  double median_bound = 0;
  double p90_bound = 0;
  double agreement_bound = 0;
  std::vector<std::string> failures;  // empty when the clip passes
};

ClipJudgement judge_clip(const nlohmann::json& ours, const nlohmann::json& reference,
                         const nlohmann::json& plus1);

// A few lines naming where our run departs from the reference most: the frames whose error is
// above the 90th percentile bound (worst first, with MediaPipe's own error on the same frame)
// and the frames where the number of detections differs.
std::vector<std::string> diverging_frames(const ClipJudgement& judgement, int max_listed = 12);

}  // namespace orvane::landmarks
