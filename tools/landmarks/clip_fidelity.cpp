#include "clip_fidelity.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <optional>
#include <sstream>

#include "landmark_comparison.h"

namespace orvane::landmarks {
namespace {

using nlohmann::json;

// The detections of one frame record as a list (pose and face records hold one or null).
std::vector<const json*> detections(const json& frame, const std::string& kind) {
  const json& value = frame.at(kind);
  std::vector<const json*> out;
  if (kind == "hands")
    for (const json& hand : value) out.push_back(&hand);
  else if (!value.is_null())
    out.push_back(&value);
  return out;
}

struct DistanceSum {
  double total = 0;
  int points = 0;
};

DistanceSum distance(const json& other, const json& reference) {
  const json& a = other.at("landmarks");
  const json& b = reference.at("landmarks");
  if (a.size() != b.size())
    throw std::runtime_error("landmark count " + std::to_string(a.size()) + " vs " +
                             std::to_string(b.size()));
  DistanceSum sum;
  for (size_t i = 0; i < b.size(); ++i) {
    if (b[i].size() > 3 && b[i][3].get<double>() < kVisibleFrom) continue;
    sum.total += std::hypot(a[i][0].get<double>() - b[i][0].get<double>(),
                            a[i][1].get<double>() - b[i][1].get<double>());
    ++sum.points;
  }
  return sum;
}

// The pairing of equally many detections with the smallest summed distance; nullopt when no point
// counts.
std::optional<double> frame_error(const std::vector<const json*>& other,
                                  const std::vector<const json*>& reference) {
  std::vector<size_t> order(other.size());
  std::iota(order.begin(), order.end(), 0);
  std::optional<DistanceSum> best;
  do {
    DistanceSum sum;
    for (size_t r = 0; r < reference.size(); ++r) {
      const DistanceSum d = distance(*other[order[r]], *reference[r]);
      sum.total += d.total;
      sum.points += d.points;
    }
    if (!best || sum.total < best->total) best = sum;
  } while (std::next_permutation(order.begin(), order.end()));
  if (!best || best->points == 0) return std::nullopt;
  return best->total / best->points;
}

std::vector<double> sorted_errors(const ClipSpread& spread) {
  std::vector<double> v;
  for (const FrameError& e : spread.errors) v.push_back(e.xy);
  std::sort(v.begin(), v.end());
  return v;
}

double quantile(const ClipSpread& spread, double q) {
  const std::vector<double> v = sorted_errors(spread);
  if (v.empty()) return 0;
  return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))];
}

std::string fixed(double value, int digits) {
  std::ostringstream s;
  s.setf(std::ios::fixed);
  s.precision(digits);
  s << value;
  return s.str();
}

// "3, 7-9, 12" from ascending frame numbers.
std::string frame_ranges(const std::vector<int>& frames) {
  std::string out;
  for (size_t i = 0; i < frames.size();) {
    size_t j = i;
    while (j + 1 < frames.size() && frames[j + 1] == frames[j] + 1) ++j;
    if (!out.empty()) out += ", ";
    out += std::to_string(frames[i]);
    if (j > i) out += "-" + std::to_string(frames[j]);
    i = j + 1;
  }
  return out;
}

}  // namespace

double ClipSpread::agreement() const {
  return frames == 0 ? 1.0
                     : static_cast<double>(frames - static_cast<int>(mismatches.size())) / frames;
}

double ClipSpread::median() const { return quantile(*this, 0.5); }

double ClipSpread::p90() const { return quantile(*this, 0.9); }

double ClipSpread::max() const {
  const std::vector<double> v = sorted_errors(*this);
  return v.empty() ? 0 : v.back();
}

ClipSpread clip_spread(const json& other, const json& reference, const std::string& kind) {
  const json& a = other.at("frames");
  const json& b = reference.at("frames");
  if (a.size() != b.size())
    throw std::runtime_error("frame count " + std::to_string(a.size()) + " vs the reference's " +
                             std::to_string(b.size()));
  ClipSpread spread;
  spread.frames = static_cast<int>(b.size());
  for (int f = 0; f < spread.frames; ++f) {
    try {
      const auto x = detections(a[f], kind);
      const auto y = detections(b[f], kind);
      if (x.size() != y.size()) {
        spread.mismatches.push_back({f, static_cast<int>(x.size()), static_cast<int>(y.size())});
      } else if (!y.empty()) {
        if (const auto e = frame_error(x, y)) spread.errors.push_back({f, *e});
      }
    } catch (const std::exception& e) {
      throw std::runtime_error("frame " + std::to_string(f) + ": " + e.what());
    }
  }
  return spread;
}

ClipJudgement judge_clip(const json& ours, const json& reference, const json& plus1) {
  const std::string kind = record_kind(reference);
  auto spread = [&](const json& run, const char* which) {
    try {
      return clip_spread(run, reference, kind);
    } catch (const std::exception& e) {
      throw std::runtime_error(std::string(which) + ": " + e.what());
    }
  };
  ClipJudgement j;
  j.ours = spread(ours, "our run");
  j.mediapipe = spread(plus1, "MediaPipe's brightened run");
  j.median_bound = kSpreadFactor * std::max(kSpreadFloor, j.mediapipe.median());
  j.p90_bound = kSpreadFactor * std::max(kSpreadFloor, j.mediapipe.p90());
  j.agreement_bound = j.mediapipe.agreement() - kAgreementSlack;
  auto fail = [&](const char* what, double value, double bound, int digits) {
    j.failures.push_back(std::string(what) + " " + fixed(value, digits) + " beyond the bound " +
                         fixed(bound, digits));
  };
  if (j.ours.median() > j.median_bound) fail("median", j.ours.median(), j.median_bound, 4);
  if (j.ours.p90() > j.p90_bound) fail("p90", j.ours.p90(), j.p90_bound, 4);
  // The small allowance keeps an exact tie from failing on rounding.
  if (j.ours.agreement() < j.agreement_bound - 1e-9)
    fail("detection agreement", j.ours.agreement(), j.agreement_bound, 3);
  return j;
}

std::vector<std::string> diverging_frames(const ClipJudgement& judgement, int max_listed) {
  std::map<int, double> own;
  for (const FrameError& e : judgement.mediapipe.errors) own[e.frame] = e.xy;
  std::vector<FrameError> worst;
  for (const FrameError& e : judgement.ours.errors)
    if (e.xy > judgement.p90_bound) worst.push_back(e);
  std::sort(worst.begin(), worst.end(), [](const auto& a, const auto& b) { return a.xy > b.xy; });
  std::vector<std::string> lines;
  if (!worst.empty()) {
    std::vector<int> frames;
    for (const FrameError& e : worst) frames.push_back(e.frame);
    std::sort(frames.begin(), frames.end());
    lines.push_back(std::to_string(worst.size()) +
                    " frames above the p90 bound: " + frame_ranges(frames));
  }
  for (size_t i = 0; i < worst.size() && static_cast<int>(i) < max_listed; ++i) {
    const auto it = own.find(worst[i].frame);
    lines.push_back("frame " + std::to_string(worst[i].frame) + ": " + fixed(worst[i].xy, 4) +
                    " (MediaPipe's own " +
                    (it == own.end() ? std::string("-") : fixed(it->second, 4)) + ")");
  }
  std::map<std::pair<int, int>, std::vector<int>> by_counts;
  for (const DetectionMismatch& m : judgement.ours.mismatches)
    by_counts[{m.ours, m.reference}].push_back(m.frame);
  for (const auto& [counts, frames] : by_counts)
    lines.push_back("found " + std::to_string(counts.first) + " where MediaPipe found " +
                    std::to_string(counts.second) + ": frames " + frame_ranges(frames));
  return lines;
}

}  // namespace orvane::landmarks
