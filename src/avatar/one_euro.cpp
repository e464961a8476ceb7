#include "one_euro.h"

#include "rotation_math.h"

namespace orvane::avatar::detail {
namespace {

double smoothing_factor(double dt_seconds, double cutoff_hz) {
  const double tau = 1.0 / (2.0 * kPi * cutoff_hz);
  return 1.0 / (1.0 + tau / dt_seconds);
}

// The shared step: filter the speed, then open the cutoff with it; returns the factor that
// moves the value towards the sample.
double step(double& speed, double raw_speed, double dt_seconds, const SmoothingOptions& options) {
  speed += smoothing_factor(dt_seconds, options.derivative_cutoff_hz) * (raw_speed - speed);
  return smoothing_factor(dt_seconds, options.min_cutoff_hz + options.beta * speed);
}

}  // namespace

Quat filter_rotation(RotationFilterState& state, Quat sample, double dt_seconds,
                     const SmoothingOptions& options) {
  if (!state.primed || dt_seconds <= 0.0) {
    state = {sample, state.primed ? state.speed : 0.0, true};
    return sample;
  }
  if (dot(state.value, sample) < 0.0) sample = negated(sample);
  const double raw_speed = angle_between(state.value, sample) / dt_seconds;
  const double alpha = step(state.speed, raw_speed, dt_seconds, options);
  state.value = slerp(state.value, sample, alpha);
  return state.value;
}

Vec3 filter_position(PositionFilterState& state, Vec3 sample, double dt_seconds,
                     const SmoothingOptions& options) {
  if (!state.primed || dt_seconds <= 0.0) {
    state = {sample, state.primed ? state.speed : 0.0, true};
    return sample;
  }
  const double raw_speed = length(sample - state.value) / dt_seconds;
  const double alpha = step(state.speed, raw_speed, dt_seconds, options);
  state.value = state.value + (sample - state.value) * alpha;
  return state.value;
}

}  // namespace orvane::avatar::detail
