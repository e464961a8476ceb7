/*
 * Builds the default colours and line widths for drawing hands, poses and faces. Most functions
 * fill a map, keyed by landmark index or by connection, through two small helpers; the tesselation
 * gets one style for the whole mesh. The maps are returned by value, so a caller can change its
 * copy freely. draw_landmarks throws when something it has to draw is missing from a map, so each
 * map must cover what it will be used with.
 */
#include "orvane/vision/drawing_styles.h"

#include <initializer_list>
#include <string>

#include "orvane/vision/connections.h"
#include "orvane/vision/error.h"

namespace orvane::vision {
namespace {

// Colours of drawing_styles.py, BGR.
const cv::Scalar kRed(48, 48, 255);
const cv::Scalar kGreen(48, 255, 48);
const cv::Scalar kBlue(192, 101, 21);
const cv::Scalar kYellow(0, 204, 255);
const cv::Scalar kGray(128, 128, 128);
const cv::Scalar kPurple(128, 64, 128);
const cv::Scalar kPeach(180, 229, 255);
const cv::Scalar kWhite(224, 224, 224);
const cv::Scalar kCyan(192, 255, 48);
const cv::Scalar kMagenta(192, 48, 255);

// Assigns through operator[], so an index that is already in the map takes the newer style.
void set_landmarks(LandmarkSpecs& styles, std::initializer_list<int> indices,
                   const DrawingSpec& style) {
  for (int i : indices) styles[i] = style;
}

// The key is the ordered pair, so a lookup must use the same pair as the connection table.
void set_connections(ConnectionSpecs& styles, std::span<const Connection> connections,
                     const DrawingSpec& style) {
  for (const Connection& c : connections) styles[c] = style;
}

}  // namespace

// The six groups cover landmarks 0 to 20 once each. A thickness of -1 is OpenCV's convention for a
// filled shape.
LandmarkSpecs get_default_hand_landmarks_style() {
  LandmarkSpecs styles;
  set_landmarks(styles, {0, 1, 5, 9, 13, 17}, {kRed, -1, 5});
  set_landmarks(styles, {2, 3, 4}, {kPeach, -1, 5});
  set_landmarks(styles, {6, 7, 8}, {kPurple, -1, 5});
  set_landmarks(styles, {10, 11, 12}, {kYellow, -1, 5});
  set_landmarks(styles, {14, 15, 16}, {kGreen, -1, 5});
  set_landmarks(styles, {18, 19, 20}, {kBlue, -1, 5});
  return styles;
}

ConnectionSpecs get_default_hand_connections_style() {
  // HAND_CONNECTIONS lists the palm (6 edges) then 3 edges per finger, thumb to pinky.
  const std::span<const Connection> all = HAND_CONNECTIONS;
  ConnectionSpecs styles;
  set_connections(styles, all.subspan(0, 6), {kGray, 3, 2});
  const cv::Scalar finger_colors[] = {kPeach, kPurple, kYellow, kGreen, kBlue};
  // Finger f starts at edge 6 + 3 * f: the first takes edges 6 to 8 and the last 18 to 20, so the
  // table must hold at least 21 edges. Reordering it would recolour the fingers.
  for (int f = 0; f < 5; ++f)
    set_connections(styles, all.subspan(6 + 3 * f, 3), {finger_colors[f], 2, 2});
  return styles;
}

// The two long lists are the left and right sides of the body, 16 landmarks each; with the nose,
// 0, they cover 0 to 32.
LandmarkSpecs get_default_pose_landmarks_style() {
  LandmarkSpecs styles;
  set_landmarks(styles, {1, 2, 3, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31},
                {cv::Scalar(0, 138, 255), 2, 2});
  set_landmarks(styles, {4, 5, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32},
                {cv::Scalar(231, 217, 0), 2, 2});
  set_landmarks(styles, {0}, {kWhite, 2, 2});
  return styles;
}

// A single spec fits any connection, so no per-edge map has to be built or searched.
DrawingSpec get_default_face_mesh_tesselation_style() { return {kGray, 1, 2}; }

// Style 0 uses one colour per side for eye and eyebrow; style 1 gives the eyes their own colours.
ConnectionSpecs get_default_face_mesh_contours_style(int i) {
  if (i != 0 && i != 1)
    throw Error(ErrorCode::kInvalidArgument, "get_default_face_mesh_contours_style: style " +
                                                 std::to_string(i) + " does not exist (0 or 1)");
  ConnectionSpecs styles;
  if (i == 0) {
    set_connections(styles, FACEMESH_LIPS, {kWhite, 2, 2});
    set_connections(styles, FACEMESH_LEFT_EYE, {kGreen, 2, 2});
    set_connections(styles, FACEMESH_LEFT_EYEBROW, {kGreen, 2, 2});
    set_connections(styles, FACEMESH_RIGHT_EYE, {kRed, 2, 2});
    set_connections(styles, FACEMESH_RIGHT_EYEBROW, {kRed, 2, 2});
    set_connections(styles, FACEMESH_FACE_OVAL, {kWhite, 2, 2});
  } else {
    set_connections(styles, FACEMESH_LIPS, {kBlue, 2, 2});
    set_connections(styles, FACEMESH_LEFT_EYE, {kCyan, 2, 2});
    set_connections(styles, FACEMESH_LEFT_EYEBROW, {kGreen, 2, 2});
    set_connections(styles, FACEMESH_RIGHT_EYE, {kMagenta, 2, 2});
    set_connections(styles, FACEMESH_RIGHT_EYEBROW, {kRed, 2, 2});
    set_connections(styles, FACEMESH_FACE_OVAL, {kWhite, 2, 2});
    // Only style 1 adds entries for the nose table.
    set_connections(styles, FACEMESH_NOSE, {kYellow, 2, 2});
  }
  return styles;
}

// Uses the same side colours as the eyes in contour style 0: green left, red right.
ConnectionSpecs get_default_face_mesh_iris_connections_style() {
  ConnectionSpecs styles;
  set_connections(styles, FACEMESH_LEFT_IRIS, {kGreen, 2, 2});
  set_connections(styles, FACEMESH_RIGHT_IRIS, {kRed, 2, 2});
  return styles;
}

}  // namespace orvane::vision
