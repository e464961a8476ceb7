/*
 * Steadies landmark coordinates and visibility over successive frames. LandmarksSmoother gives
 * each coordinate a one-euro filter of its own, in which one low-pass filter smooths the speed and
 * that speed sets how strongly a second one smooths the value. The filters carry state from call
 * to call, so timestamps must rise and an index must mean the same landmark in each frame.
 */
#include "smoothing.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace orvane::vision {
namespace {

constexpr float kMinAllowedObjectScale = 1e-6f;

}  // namespace

float LowPassFilter::apply(float value) {
  // alpha_ is the weight of the new value: with 0.1, a stored 10 and a new 20 give 11.
  const float result = initialized_ ? alpha_ * value + (1.0f - alpha_) * stored_ : value;
  initialized_ = true;
  raw_ = value;
  stored_ = result;
  return result;
}

float LowPassFilter::apply_with_alpha(float value, float alpha) {
  // An alpha outside [0, 1], or NaN, is ignored and the one used before stays in force.
  if (alpha >= 0.0f && alpha <= 1.0f) alpha_ = alpha;
  return apply(value);
}

double OneEuroFilter::alpha(double cutoff) const {
  const double te = 1.0 / frequency_;
  const double tau = 1.0 / (2 * std::numbers::pi * cutoff);
  // At 30 frames a second and cutoff 1, te is 0.033 and tau 0.159, so alpha is about 0.17.
  return 1.0 / (1.0 + tau / te);
}

double OneEuroFilter::apply(int64_t timestamp_ns, double value_scale, double value) {
  // A repeated or older timestamp gets its value back unfiltered and leaves the state untouched; a
  // zero interval would otherwise divide by zero below.
  if (last_time_ >= timestamp_ns) return value;
  if (last_time_ != 0 && timestamp_ns != 0) {
    frequency_ = 1.0 / ((timestamp_ns - last_time_) * 1e-9);
  }
  last_time_ = timestamp_ns;
  // The speed uses the previous raw value, not the smoothed one, and must be taken before x_ is
  // applied, which overwrites it.
  const double dvalue =
      x_.has_last_raw_value() ? (value - x_.last_raw_value()) * value_scale * frequency_ : 0.0;
  const double edvalue = dx_.apply_with_alpha(static_cast<float>(dvalue),
                                              static_cast<float>(alpha(params_.derivate_cutoff)));
  // With the default parameters at 30 frames a second, a still value has cutoff 0.05 and alpha
  // near 0.01, while an edvalue of 0.5 gives cutoff 40.05 and alpha near 0.89.
  const double cutoff = params_.min_cutoff + params_.beta * std::fabs(edvalue);
  return x_.apply_with_alpha(static_cast<float>(value), static_cast<float>(alpha(cutoff)));
}

void LandmarksSmoother::apply(std::vector<RawLandmark>& landmarks, int64_t timestamp_ms,
                              double value_scale) {
  // A changed landmark count, or a reset, starts every filter afresh, so that frame passes through
  // unsmoothed.
  if (filters_.size() != landmarks.size() * 3) {
    filters_.assign(landmarks.size() * 3, OneEuroFilter(params_));
  }
  const int64_t t_ns = timestamp_ms * 1000000;
  for (size_t i = 0; i < landmarks.size(); ++i) {
    RawLandmark& lm = landmarks[i];
    lm.x = static_cast<float>(filters_[3 * i].apply(t_ns, value_scale, lm.x));
    lm.y = static_cast<float>(filters_[3 * i + 1].apply(t_ns, value_scale, lm.y));
    lm.z = static_cast<float>(filters_[3 * i + 2].apply(t_ns, value_scale, lm.z));
  }
}

void LandmarksSmoother::smooth_normalized(std::vector<RawLandmark>& landmarks, int64_t timestamp_ms,
                                          ImageSize size, std::optional<float> object_scale) {
  const float w = static_cast<float>(size.width), h = static_cast<float>(size.height);
  for (RawLandmark& lm : landmarks) {
    lm.x *= w;
    lm.y *= h;
    lm.z *= w;
  }
  if (!object_scale) {
    const Bounds b = bounds_of(landmarks);
    object_scale = ((b.max_x - b.min_x) + (b.max_y - b.min_y)) / 2.0f;
  }
  if (value_scaling_ == ValueScaling::kOff) {
    apply(landmarks, timestamp_ms, 1.0);
  } else if (*object_scale >= kMinAllowedObjectScale) {
    // Dividing by the object's size makes speed relative to it. Below the minimum scale the
    // landmarks stay as they are and the filters do not advance.
    apply(landmarks, timestamp_ms, 1.0 / *object_scale);
  }
  for (RawLandmark& lm : landmarks) {
    lm.x /= w;
    lm.y /= h;
    lm.z /= w;
  }
}

void LandmarksSmoother::smooth_world(std::vector<RawLandmark>& landmarks, int64_t timestamp_ms) {
  apply(landmarks, timestamp_ms, 1.0);
}

void VisibilitySmoother::smooth(std::vector<RawLandmark>& landmarks) {
  if (filters_.size() != landmarks.size()) filters_.assign(landmarks.size(), LowPassFilter(alpha_));
  for (size_t i = 0; i < landmarks.size(); ++i) {
    landmarks[i].visibility = filters_[i].apply(landmarks[i].visibility);
  }
}

}  // namespace orvane::vision
