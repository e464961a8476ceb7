#pragma once

#include <span>
#include <vector>

#include "geometry.h"
#include "orvane/vision/containers.h"

namespace orvane::vision {

// Pose landmarks keep their visibility and presence; hand and face landmarks have none.
enum class Scores { kKeep, kDrop };

// Overwrites `out` with the raw landmarks, keeping its storage.
template <typename Point>
void fill_landmarks(std::span<const RawLandmark> raw, Scores scores, std::vector<Point>& out) {
  out.resize(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const RawLandmark& r = raw[i];
    Point& lm = out[i];
    lm.x = r.x;
    lm.y = r.y;
    lm.z = r.z;
    lm.visibility.reset();
    lm.presence.reset();
    lm.name.reset();
    if (scores == Scores::kKeep) {
      lm.visibility = r.visibility;
      lm.presence = r.presence;
    }
  }
}

// Resizes a result's per-object list. The objects it drops wait in `spare` with their storage
// and come back when it grows again, so a count that goes up and down allocates only the first
// time. The objects that come back hold old values, to be overwritten.
template <typename T>
void resize_keeping_storage(std::vector<T>& list, std::size_t count, std::vector<T>& spare) {
  while (list.size() > count) {
    spare.push_back(std::move(list.back()));
    list.pop_back();
  }
  while (list.size() < count) {
    if (spare.empty()) {
      list.emplace_back();
      continue;
    }
    list.push_back(std::move(spare.back()));
    spare.pop_back();
  }
}

// Room for `count` objects in a result's per-object list, the ones it lacks made ahead by
// `make` and waiting in `spare`: a count that first rises to `count` late in a session then
// allocates nothing. Once prepared, it allocates nothing itself.
template <typename T, typename Make>
void prepare_storage(std::vector<T>& list, std::size_t count, std::vector<T>& spare, Make make) {
  list.reserve(count);
  spare.reserve(count);
  while (list.size() + spare.size() < count) spare.push_back(make());
}

}  // namespace orvane::vision
