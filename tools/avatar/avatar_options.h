#pragma once

#include "orvane/avatar/udp_endpoint.h"
#include "vmc_sender.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace orvane::tools {

struct AvatarOptions {
  avatar::UdpEndpoint listen{"127.0.0.1", 39540};
  avatar::UdpEndpoint vmc{"127.0.0.1", 39539};
  VmcSenderOptions vmc_output;                  // expression names, rate, mirror
  std::optional<std::filesystem::path> record;  // the BVH file the solved poses go to
  double record_fps = 30.0;
  std::optional<std::uint16_t> view_port;   // serve the viewer page here (0: any free port)
  std::optional<double> calibrate_seconds;  // make a calibration from this much of the stream
  bool reset_calibration = false;           // forget the stored calibration first
  bool help = false;
};

// A command line that cannot be used; the message says which argument and why.
class UsageError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

inline constexpr std::uint16_t kDefaultViewPort = 39541;
// Above any display's rate: a higher one only fills the disk (each frame is about a kilobyte)
// and, past what the disk takes, keeps the tool writing frames it owes instead of stopping.
inline constexpr double kMaxRecordFps = 240.0;
// --rate: from a frame a second up to the stream's fastest useful rate, as for recording.
inline constexpr double kMinVmcRate = 1.0;
inline constexpr double kMaxVmcRate = 240.0;

// --calibrate: long enough for a few frames, short enough to stand still through.
inline constexpr double kMinCalibrateSeconds = 1.0;
inline constexpr double kMaxCalibrateSeconds = 60.0;

extern const char* const kAvatarUsage;

AvatarOptions parse_avatar_options(int argc, char** argv);

}  // namespace orvane::tools
