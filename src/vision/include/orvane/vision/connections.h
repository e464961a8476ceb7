/*
 * Declares read-only views of landmark index pairs, each pair an edge that draw_landmarks can
 * draw. The spans own nothing, and a set fits only the landmark list whose indices it uses.
 */
#pragma once

#include <span>

#include "orvane/vision/drawing_utils.h"

namespace orvane::vision {

// MediaPipe's connection sets, in its source order.
extern const std::span<const Connection> POSE_CONNECTIONS;        // 35
extern const std::span<const Connection> HAND_CONNECTIONS;        // 21
extern const std::span<const Connection> FACEMESH_TESSELATION;    // 2556
// 124 is lips 40, two eyes of 16, two eyebrows of 8 and the oval 36; the nose is not counted.
extern const std::span<const Connection> FACEMESH_CONTOURS;       // 124
// Four edges for each iris.
extern const std::span<const Connection> FACEMESH_IRISES;         // 8
extern const std::span<const Connection> FACEMESH_LIPS;           // 40
extern const std::span<const Connection> FACEMESH_LEFT_EYE;       // 16
extern const std::span<const Connection> FACEMESH_LEFT_EYEBROW;   // 8
extern const std::span<const Connection> FACEMESH_RIGHT_EYE;      // 16
extern const std::span<const Connection> FACEMESH_RIGHT_EYEBROW;  // 8
extern const std::span<const Connection> FACEMESH_FACE_OVAL;      // 36
extern const std::span<const Connection> FACEMESH_NOSE;           // 25
extern const std::span<const Connection> FACEMESH_LEFT_IRIS;      // 4
extern const std::span<const Connection> FACEMESH_RIGHT_IRIS;     // 4

}  // namespace orvane::vision
