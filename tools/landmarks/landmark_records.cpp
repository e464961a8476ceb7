#include "landmark_records.h"

#include <charconv>
#include <cstdlib>

namespace orvane::landmarks {

double shortest(float value) {
  char buffer[32];
  const auto end = std::to_chars(buffer, buffer + sizeof(buffer) - 1, value).ptr;
  *end = '\0';
  return std::strtod(buffer, nullptr);
}

namespace {

template <typename L>
nlohmann::json point(const L& lm, bool visibility, bool presence) {
  nlohmann::json p = {shortest(lm.x), shortest(lm.y), shortest(lm.z)};
  if (visibility) p.push_back(shortest(lm.visibility.value_or(0)));
  if (presence) p.push_back(shortest(lm.presence.value_or(0)));
  return p;
}

template <typename List>
nlohmann::json points(const List& list, bool visibility, bool presence) {
  nlohmann::json out = nlohmann::json::array();
  for (const auto& lm : list.landmarks) out.push_back(point(lm, visibility, presence));
  return out;
}

nlohmann::json category(const vision::Category& c) {
  return {{"categoryName", c.category_name.value_or("")}, {"score", shortest(c.score)}};
}

}  // namespace

nlohmann::json pose_record(const vision::PoseLandmarkerResult& result) {
  if (result.pose_landmarks.empty()) return nullptr;
  return {{"landmarks", points(result.pose_landmarks[0], true, true)},
          {"worldLandmarks", points(result.pose_world_landmarks[0], true, false)}};
}

nlohmann::json hands_record(const vision::HandLandmarkerResult& result) {
  nlohmann::json hands = nlohmann::json::array();
  for (size_t i = 0; i < result.hand_landmarks.size(); ++i) {
    hands.push_back({{"handedness", category(result.handedness[i].categories.at(0))},
                     {"landmarks", points(result.hand_landmarks[i], false, false)},
                     {"worldLandmarks", points(result.hand_world_landmarks[i], false, false)}});
  }
  return hands;
}

nlohmann::json face_record(const vision::FaceLandmarkerResult& result) {
  if (result.face_landmarks.empty()) return nullptr;
  nlohmann::json face = {{"landmarks", points(result.face_landmarks[0], false, false)}};
  if (result.face_blendshapes && !result.face_blendshapes->empty()) {
    nlohmann::json shapes = nlohmann::json::array();
    for (const auto& c : result.face_blendshapes->front().categories) shapes.push_back(category(c));
    face["blendshapes"] = shapes;
  }
  return face;
}

}  // namespace orvane::landmarks
