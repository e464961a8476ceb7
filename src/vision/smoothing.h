#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "geometry.h"

namespace orvane::vision {

// MediaPipe's low-pass filter; the first value passes through and initialises it.
class LowPassFilter {
 public:
  explicit LowPassFilter(float alpha) : alpha_(alpha) {}
  float apply(float value);
  float apply_with_alpha(float value, float alpha);
  bool has_last_raw_value() const { return initialized_; }
  float last_raw_value() const { return raw_; }

 private:
  float alpha_;
  float raw_ = 0;
  float stored_ = 0;
  bool initialized_ = false;
};

struct OneEuroParams {
  double min_cutoff = 0.05;
  double beta = 80.0;
  double derivate_cutoff = 1.0;
  double frequency = 30.0;
};

// MediaPipe's one-euro filter on one value, driven by frame timestamps in nanoseconds.
class OneEuroFilter {
 public:
  explicit OneEuroFilter(const OneEuroParams& params)
      : params_(params), frequency_(params.frequency), x_(0), dx_(0) {}
  double apply(int64_t timestamp_ns, double value_scale, double value);

 private:
  double alpha(double cutoff) const;
  OneEuroParams params_;
  double frequency_;
  int64_t last_time_ = -1;
  LowPassFilter x_;
  LowPassFilter dx_;
};

// One-euro smoothing of x, y, z of a landmark list.
// Normalized landmarks are smoothed in pixels (x·W, y·H, z·W) with value scale
// 1 / object_scale; world landmarks with value scale 1.
// kOff: normalized landmarks too are smoothed with value scale 1.
enum class ValueScaling { kByObjectScale, kOff };

class LandmarksSmoother {
 public:
  LandmarksSmoother(const OneEuroParams& params, ValueScaling value_scaling)
      : params_(params), value_scaling_(value_scaling) {}
  // object_scale: pixels; absent = taken from the landmarks' own extent.
  void smooth_normalized(std::vector<RawLandmark>& landmarks, int64_t timestamp_ms, ImageSize size,
                         std::optional<float> object_scale);
  void smooth_world(std::vector<RawLandmark>& landmarks, int64_t timestamp_ms);
  void reset() { filters_.clear(); }

 private:
  void apply(std::vector<RawLandmark>& landmarks, int64_t timestamp_ms, double value_scale);
  OneEuroParams params_;
  ValueScaling value_scaling_;
  std::vector<OneEuroFilter> filters_;  // x, y, z per landmark
};

// Low-pass smoothing of the visibility of a landmark list.
class VisibilitySmoother {
 public:
  explicit VisibilitySmoother(float alpha) : alpha_(alpha) {}
  void smooth(std::vector<RawLandmark>& landmarks);

 private:
  float alpha_;
  std::vector<LowPassFilter> filters_;
};

}  // namespace orvane::vision
