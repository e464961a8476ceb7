// Feeds arbitrary datagrams to the avatar side as the stream reader does: each is decoded, the
// messages build frames, and every frame completed goes through the solver. The first byte
// picks the solver's options (bit 0: smoothing off, as the viewer page may ask); then each
// datagram is one byte of clock step in milliseconds, two bytes of length (little-endian) and
// the datagram. A refused datagram is a correct answer; a solved pose must hold only unit
// rotations, a finite hips position and expression and blendshape weights in 0..1.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

#include "orvane/avatar/frame_assembler.h"
#include "orvane/avatar/motion_message.h"
#include "orvane/avatar/solver.h"
#include "orvane/avatar/stream_values.h"

namespace {

using namespace orvane::avatar;

void require(bool condition) {
  if (!condition) __builtin_trap();
}

void check_weight(float weight) {
  require(std::isfinite(weight) && weight >= 0.0F && weight <= 1.0F);
}

void check_pose(const HumanoidPose& pose) {
  for (const Quat& q : pose.rotations) {
    require(std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w));
    require(std::abs(std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w) - 1.0) <= 1e-6);
  }
  const Vec3& hips = pose.hips_position;
  require(std::isfinite(hips.x) && std::isfinite(hips.y) && std::isfinite(hips.z));
  for (float weight : pose.expressions) check_weight(weight);
  for (float weight : pose.blendshapes) check_weight(weight);
}

void solve(HumanoidSolver& solver, const MotionFrame* frame) {
  if (frame) check_pose(solver.solve(*frame));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  SolverOptions options;
  options.smoothing.enabled = (data[0] & 1) == 0;
  HumanoidSolver solver(options);
  FrameAssembler assembler;
  MotionMessage message;
  double now_seconds = 0.0;

  std::span<const std::byte> rest(reinterpret_cast<const std::byte*>(data + 1), size - 1);
  while (rest.size() >= 3) {
    now_seconds += std::to_integer<unsigned>(rest[0]) / 1000.0;
    const std::size_t length =
        std::to_integer<std::size_t>(rest[1]) | std::to_integer<std::size_t>(rest[2]) << 8;
    rest = rest.subspan(3);
    const std::span<const std::byte> datagram = rest.first(std::min(length, rest.size()));
    rest = rest.subspan(datagram.size());

    // As the stream reader does: a frame whose settle time passed before this datagram.
    solve(solver, assembler.complete_due(now_seconds));
    try {
      decode_motion_message(datagram, message);
      solve(solver, assembler.add(message, now_seconds));
    } catch (const MotionMessageError&) {
    } catch (const StreamValueError&) {
    }
  }
  solve(solver, assembler.complete_due(now_seconds + 1.0));
  return 0;
}
