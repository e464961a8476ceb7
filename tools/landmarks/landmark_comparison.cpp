#include "landmark_comparison.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace orvane::landmarks {
namespace {

using nlohmann::json;

struct FrameCheck {
  Agreement& agreement;
  const Bounds& bounds;
  int index;
  std::vector<std::string> problems;

  void landmarks(const json& ours, const json& ref, const char* what) {
    if (ours.size() != ref.size()) {
      problems.push_back(std::string(what) + " count " + std::to_string(ours.size()) + " vs " +
                         std::to_string(ref.size()));
      return;
    }
    double sum = 0, max_xy = 0, max_z = 0, max_vis = 0, max_pres = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
      const json& a = ours[i];
      const json& b = ref[i];
      const double dxy = std::max(std::fabs(a[0].get<double>() - b[0].get<double>()),
                                  std::fabs(a[1].get<double>() - b[1].get<double>()));
      sum += dxy;
      max_xy = std::max(max_xy, dxy);
      max_z = std::max(max_z, std::fabs(a[2].get<double>() - b[2].get<double>()));
      if (b.size() > 3)
        max_vis = std::max(max_vis, std::fabs(a[3].get<double>() - b[3].get<double>()));
      if (b.size() > 4)
        max_pres = std::max(max_pres, std::fabs(a[4].get<double>() - b[4].get<double>()));
    }
    const double mean = ours.empty() ? 0 : sum / ours.size();
    agreement.xy_mean = std::max(agreement.xy_mean, mean);
    agreement.xy_max = std::max(agreement.xy_max, max_xy);
    agreement.z = std::max(agreement.z, max_z);
    agreement.visibility = std::max(agreement.visibility, max_vis);
    agreement.presence = std::max(agreement.presence, max_pres);
    std::ostringstream s;
    if (mean > bounds.xy_mean) s << " xy mean " << mean;
    if (max_xy > bounds.xy_max) s << " xy max " << max_xy;
    if (max_z > bounds.z) s << " z " << max_z;
    if (max_vis > bounds.score) s << " visibility " << max_vis;
    if (max_pres > bounds.score) s << " presence " << max_pres;
    if (!s.str().empty()) problems.push_back(what + s.str());
  }

  void categories(const json& ours, const json& ref) {
    if (ours.size() != ref.size()) {
      problems.push_back("blendshape count " + std::to_string(ours.size()) + " vs " +
                         std::to_string(ref.size()));
      return;
    }
    double sum = 0, max_d = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
      if (ours[i]["categoryName"] != ref[i]["categoryName"])
        problems.push_back("blendshape " + std::to_string(i) + " is named " +
                           ours[i]["categoryName"].get<std::string>());
      const double d = std::fabs(ours[i]["score"].get<double>() - ref[i]["score"].get<double>());
      sum += d;
      max_d = std::max(max_d, d);
    }
    const double mean = ours.empty() ? 0 : sum / ours.size();
    agreement.blendshape_mean = std::max(agreement.blendshape_mean, mean);
    agreement.blendshape_max = std::max(agreement.blendshape_max, max_d);
    if (mean > bounds.blendshape_mean || max_d > bounds.blendshape_max)
      problems.push_back("blendshapes mean " + std::to_string(mean) + " max " +
                         std::to_string(max_d));
  }
};

}  // namespace

std::string record_kind(const json& file) {
  const json& frame = file.at("frames").at(0);
  for (const char* kind : {"pose", "hands", "face"})
    if (frame.contains(kind)) return kind;
  throw std::runtime_error("frame records carry no pose, hands or face field");
}

Agreement compare_frames(const json& ours, const json& reference, const std::string& kind,
                         const Bounds& bounds, int max_frames) {
  Agreement agreement;
  const json& a = ours.at("frames");
  const json& b = reference.at("frames");
  size_t n = std::min(a.size(), b.size());
  if (max_frames > 0) n = std::min(n, static_cast<size_t>(max_frames));
  if (a.size() < n || (max_frames == 0 && a.size() != b.size()))
    agreement.failures.push_back("frame count " + std::to_string(a.size()) + " vs " +
                                 std::to_string(b.size()));
  for (size_t f = 0; f < n; ++f) {
    FrameCheck check{agreement, bounds, static_cast<int>(f), {}};
    const json& x = a[f][kind];
    const json& y = b[f][kind];
    ++agreement.frames;
    if (kind == "hands") {
      if (x.size() != y.size()) {
        check.problems.push_back("hands " + std::to_string(x.size()) + " vs " +
                                 std::to_string(y.size()));
      } else {
        if (!y.empty()) ++agreement.frames_with_objects;
        for (size_t h = 0; h < x.size(); ++h) {
          if (x[h]["handedness"]["categoryName"] != y[h]["handedness"]["categoryName"])
            check.problems.push_back("hand " + std::to_string(h) + " labelled " +
                                     x[h]["handedness"]["categoryName"].get<std::string>());
          const double dh = std::fabs(x[h]["handedness"]["score"].get<double>() -
                                      y[h]["handedness"]["score"].get<double>());
          // Only the label is bounded; the score difference is reported.
          agreement.handedness = std::max(agreement.handedness, dh);
          check.landmarks(x[h]["landmarks"], y[h]["landmarks"], "landmarks");
        }
      }
    } else if (x.is_null() != y.is_null()) {
      check.problems.push_back(x.is_null() ? "nothing found, MediaPipe found " + kind
                                           : "found " + kind + ", MediaPipe found nothing");
    } else if (!y.is_null()) {
      ++agreement.frames_with_objects;
      check.landmarks(x["landmarks"], y["landmarks"], "landmarks");
      if (y.contains("blendshapes"))
        check.categories(x.value("blendshapes", json::array()), y["blendshapes"]);
    }
    for (const std::string& p : check.problems)
      agreement.failures.push_back("frame " + std::to_string(f) + ": " + p);
  }
  return agreement;
}

}  // namespace orvane::landmarks
