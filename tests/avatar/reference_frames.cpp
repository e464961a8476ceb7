#include "reference_frames.h"

#include "reference_json.h"

namespace orvane::avatar::test {
namespace {

using nlohmann::json;

template <std::size_t N>
void read_points(const json& rows, std::array<Point3, N>& points) {
  if (rows.size() != N) throw std::runtime_error("expected " + std::to_string(N) + " landmarks");
  for (std::size_t i = 0; i < N; ++i) {
    points[i] = {rows[i][0].get<float>(), rows[i][1].get<float>(), rows[i][2].get<float>()};
  }
}

void read_pose(const json& pose, PoseLandmarks& out) {
  if (pose.is_null()) return;
  out.present = true;
  read_points(pose.at("landmarks"), out.image);
  read_points(pose.at("worldLandmarks"), out.world);
  out.has_visibility = true;
  for (std::size_t i = 0; i < out.visibility.size(); ++i) {
    out.visibility[i] = pose.at("landmarks")[i][3].get<float>();
  }
}

void read_hands(const json& hands, MotionFrame& frame) {
  if (hands.is_null()) return;
  for (const auto& hand : hands) {
    // A hand MediaPipe labels "Right" travels as the stream's left hand.
    const bool stream_left = hand.at("handedness").at("categoryName") == "Right";
    HandLandmarks& out = stream_left ? frame.left_hand : frame.right_hand;
    out.present = true;
    read_points(hand.at("landmarks"), out.image);
    read_points(hand.at("worldLandmarks"), out.world);
  }
}

void read_face(const json& face, MotionFrame& frame) {
  if (face.is_null()) return;
  std::array<Point3, 478> image{};
  read_points(face.at("landmarks"), image);
  frame.face.present = true;
  for (std::size_t i = 0; i < image.size(); ++i) {
    // As sent: x, -y * y_scale, z (frame widths, y up).
    frame.face.points[i] = {image[i].x, -image[i].y * static_cast<float>(frame.y_scale),
                            image[i].z};
  }
  const auto& scores = face.at("blendshapes");
  frame.face.has_blendshapes = scores.size() == kBlendshapeCount;
  for (std::size_t i = 0; frame.face.has_blendshapes && i < kBlendshapeCount; ++i) {
    frame.face.blendshapes[i] = scores[i].at("score").get<float>();
  }
}

}  // namespace

std::vector<MotionFrame> reference_frames(const std::string& media_stem) {
  using vision::test::read_reference;
  const json pose = read_reference(media_stem, "pose_landmarker_heavy");
  const json hands = read_reference(media_stem, "hand_landmarker");
  const json face = read_reference(media_stem, "face_landmarker");
  const auto& media = pose.at("media");
  const double y_scale = media.at("height").get<double>() / media.at("width").get<double>();
  std::vector<MotionFrame> frames(pose.at("frames").size());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    MotionFrame& frame = frames[i];
    const auto& stamp = pose["frames"][i].at("timestamp_ms");
    frame.time_seconds = stamp.is_null() ? 0.0 : stamp.get<double>() / 1000.0;
    frame.y_scale = y_scale;
    frame.view = PictureView::camera;  // the clips as the camera saw them, never flipped
    try {
      read_pose(pose["frames"][i].value("pose", json()), frame.pose);
      read_hands(hands["frames"][i].value("hands", json()), frame);
      read_face(face["frames"][i].value("face", json()), frame);
    } catch (const std::exception& e) {
      throw std::runtime_error(media_stem + " frame " + std::to_string(i) + ": " + e.what());
    }
  }
  return frames;
}

}  // namespace orvane::avatar::test
