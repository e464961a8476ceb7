#include "avatar_options.h"

#include <string_view>

namespace orvane::tools {

const char* const kAvatarUsage =
    "usage: orvane-avatar [--listen ADDRESS:PORT] [--vmc ADDRESS:PORT]\n"
    "                     [--expression-names vrm0|vrm1]\n"
    "Receives the motion stream (default 127.0.0.1:39540), solves each frame into a humanoid\n"
    "pose and sends it as VMC protocol bundles (default 127.0.0.1:39539).\n";

namespace {

avatar::UdpEndpoint endpoint_option(std::string_view option, const char* value) {
  try {
    return avatar::parse_endpoint(value);
  } catch (const avatar::UdpError& error) {
    throw UsageError(std::string(option) + ": " + error.what());
  }
}

}  // namespace

AvatarOptions parse_avatar_options(int argc, char** argv) {
  AvatarOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "-h" || argument == "--help") {
      options.help = true;
      continue;
    }
    if (argument != "--listen" && argument != "--vmc" && argument != "--expression-names")
      throw UsageError("unknown argument \"" + std::string(argument) + "\"");
    if (i + 1 == argc) throw UsageError(std::string(argument) + " needs a value");
    const char* value = argv[++i];
    if (argument == "--listen") {
      options.listen = endpoint_option(argument, value);
    } else if (argument == "--vmc") {
      options.vmc = endpoint_option(argument, value);
    } else if (std::string_view(value) == "vrm0" || std::string_view(value) == "vrm1") {
      options.expression_names = std::string_view(value) == "vrm0" ? avatar::ExpressionNames::vrm0
                                                                   : avatar::ExpressionNames::vrm1;
    } else {
      throw UsageError("--expression-names: \"" + std::string(value) + "\" is not vrm0 or vrm1");
    }
  }
  return options;
}

}  // namespace orvane::tools
