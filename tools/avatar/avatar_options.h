#pragma once

#include "orvane/avatar/udp_endpoint.h"
#include "orvane/avatar/vmc_bundle.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace orvane::tools {

struct AvatarOptions {
  avatar::UdpEndpoint listen{"127.0.0.1", 39540};
  avatar::UdpEndpoint vmc{"127.0.0.1", 39539};
  avatar::ExpressionNames expression_names = avatar::ExpressionNames::vrm0;
  std::optional<std::filesystem::path> record;  // the BVH file the solved poses go to
  double record_fps = 30.0;
  std::optional<std::uint16_t> view_port;  // serve the viewer page here (0: any free port)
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

extern const char* const kAvatarUsage;

AvatarOptions parse_avatar_options(int argc, char** argv);

}  // namespace orvane::tools
