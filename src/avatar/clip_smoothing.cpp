#include "orvane/avatar/clip_smoothing.h"

#include "rotation_math.h"

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvane::avatar {
namespace {

using namespace detail;

// A Gaussian of standard deviation sigma passes half the power at sqrt(ln 2) / (2 pi sigma).
double sigma_frames(double fps, double cutoff_hz) {
  return std::sqrt(std::log(2.0)) / (2.0 * kPi) * fps / cutoff_hz;
}

// The rotation vector (axis times angle) of q along its short path, and back.
Vec3 log_map(Quat q) {
  if (q.w < 0.0) q = negated(q);
  const Vec3 v{q.x, q.y, q.z};
  const double s = length(v);
  if (s < 1e-12) return v * 2.0;
  return v * (2.0 * std::atan2(s, q.w) / s);
}

Quat exp_map(Vec3 r) {
  const double angle = length(r);
  if (angle < 1e-12) return normalized(Quat{r.x * 0.5, r.y * 0.5, r.z * 0.5, 1.0});
  const Vec3 v = r * (std::sin(angle * 0.5) / angle);
  return {v.x, v.y, v.z, std::cos(angle * 0.5)};
}

// For each frame, the frames around it and their weights in a straight-line fit through them,
// Gaussian-weighted and evaluated at the frame: the fitted value is the weighted sum of the
// samples. Where the clip's ends cut the window the line still follows the trend, so the ends
// neither lag nor sink.
class LineFit {
 public:
  LineFit(std::size_t frames, double sigma, std::size_t radius)
      : width_(2 * radius + 1), first_(frames), weights_(frames * width_) {
    std::vector<double> gaussian(radius + 1);
    for (std::size_t k = 0; k <= radius; ++k) {
      const double u = static_cast<double>(k) / sigma;
      gaussian[k] = std::exp(-0.5 * u * u);
    }
    for (std::size_t at = 0; at < frames; ++at) {
      const std::size_t first = at > radius ? at - radius : 0;
      const std::size_t last = std::min(frames - 1, at + radius);
      double s0 = 0.0, s1 = 0.0, s2 = 0.0;
      for (std::size_t j = first; j <= last; ++j) {
        const double u = static_cast<double>(j) - static_cast<double>(at);
        const double w = gaussian[j > at ? j - at : at - j];
        s0 += w;
        s1 += w * u;
        s2 += w * u * u;
      }
      const double det = s0 * s2 - s1 * s1;
      first_[at] = first;
      for (std::size_t j = first; j <= last; ++j) {
        const double u = static_cast<double>(j) - static_cast<double>(at);
        const double w = gaussian[j > at ? j - at : at - j];
        weights_[at * width_ + (j - first)] = w * (s2 - s1 * u) / det;
      }
    }
  }
  std::size_t first(std::size_t at) const { return first_[at]; }
  // The weight of frame `first(at) + k` in frame `at`'s value; zero past the window.
  double weight(std::size_t at, std::size_t k) const { return weights_[at * width_ + k]; }
  std::size_t width() const { return width_; }

 private:
  std::size_t width_;
  std::vector<std::size_t> first_;
  std::vector<double> weights_;
};

}  // namespace

void smooth_clip(std::span<HumanoidPose> poses, double fps, const ClipSmoothingOptions& options) {
  if (!(fps > 0.0) || !std::isfinite(fps))
    throw std::invalid_argument("smooth_clip: frames per second must be a positive number, not " +
                                std::to_string(fps));
  if (!(options.cutoff_hz > 0.0) || !std::isfinite(options.cutoff_hz))
    throw std::invalid_argument("smooth_clip: the cutoff must be a positive number of hertz, not " +
                                std::to_string(options.cutoff_hz));
  const double sigma = sigma_frames(fps, options.cutoff_hz);
  const std::size_t frames = poses.size();
  // Narrower than a third of a frame, the Gaussian gives the neighbours under 1% weight: the
  // clip is left as it is. Otherwise it reaches out to three sigma.
  if (sigma < 1.0 / 3.0 || frames < 2) return;
  const auto radius =
      static_cast<std::size_t>(std::min(std::ceil(3.0 * sigma), static_cast<double>(frames)));
  const LineFit fit(frames, sigma, radius);

  std::vector<Vec3> positions(frames);
  for (std::size_t f = 0; f < frames; ++f) positions[f] = poses[f].hips_position;
  for (std::size_t at = 0; at < frames; ++at) {
    // Offsets from this frame's own position, so that a still one stays bit for bit.
    Vec3 offset{};
    const std::size_t first = fit.first(at);
    for (std::size_t k = 0; k < fit.width() && first + k < frames; ++k)
      offset = offset + (positions[first + k] - positions[at]) * fit.weight(at, k);
    poses[at].hips_position = positions[at] + offset;
  }

  std::vector<Quat> rotations(frames);
  for (std::size_t b = 0; b < kHumanoidBoneCount; ++b) {
    for (std::size_t f = 0; f < frames; ++f) rotations[f] = poses[f].rotations[b];
    for (std::size_t at = 0; at < frames; ++at) {
      // Offsets from this frame's own rotation, each the short way round. A neighbour the same
      // bit for bit adds nothing, so a still bone keeps its rotation exactly (and costs little).
      const Quat centre = rotations[at];
      const Quat inverse = conjugate(centre);
      Vec3 offset{};
      bool moved = false;
      const std::size_t first = fit.first(at);
      for (std::size_t k = 0; k < fit.width() && first + k < frames; ++k) {
        const Quat q = rotations[first + k];
        if (q.x == centre.x && q.y == centre.y && q.z == centre.z && q.w == centre.w) continue;
        offset = offset + log_map(inverse * q) * fit.weight(at, k);
        moved = true;
      }
      // Unit times unit stays unit.
      if (moved) poses[at].rotations[b] = centre * exp_map(offset);
    }
  }
}

}  // namespace orvane::avatar
