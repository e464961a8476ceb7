/*
 * Turns the command line into an AvatarOptions in one left-to-right pass, starting from the
 * defaults set in the struct. Small converters turn numbers and endpoints into checked values or
 * throw UsageError naming the option, so the caller gets either usable options or a message to
 * print. In the loop, the options that can stand alone come first; the rest share one check for a
 * missing value. Rules between options wait until the loop is over, because options may come in
 * any order.
 */
#include "avatar_options.h"

#include "tool_arguments.h"

#include <string_view>

namespace orvane::tools {

const char* const kAvatarUsage =
    "usage: orvane-avatar [--listen ADDRESS:PORT] [--vmc ADDRESS:PORT]\n"
    "                     [--expression-names vrm0|vrm1] [--record FILE.bvh [--record-fps F]]\n"
    "                     [--view [PORT]] [--rate F] [--mirror]\n"
    "                     [--calibrate SECONDS] [--reset-calibration]\n"
    "Receives the motion stream (default 127.0.0.1:39540), solves each frame into a humanoid\n"
    "pose and sends it as VMC protocol bundles (default 127.0.0.1:39539).\n"
    "  --record FILE.bvh  also records the pose to FILE.bvh, sampled F times per second\n"
    "                     (--record-fps, default 30, at most 240) from the first solved frame\n"
    "                     until the tool stops (INT, TERM, HUP or QUIT); FILE.bvh appears,\n"
    "                     complete, when it stops.\n"
    "  --view [PORT]      also shows the avatar in a web page served on 127.0.0.1:PORT\n"
    "                     (default 39541; 0 takes a free port); open the address it prints.\n"
    "  --rate F           sends the latest frame at most F times per second (1..240), skipping\n"
    "                     the rest; by default every frame as it arrives.\n"
    "  --mirror           sends the pose's mirror image over VMC (left and right swapped), for\n"
    "                     receivers that show a mirror image; the recording stays as solved.\n"
    "  --calibrate S      stand facing the camera, arms relaxed: S seconds (1..60) of the\n"
    "                     stream give your bone lengths, resting face and camera height, saved\n"
    "                     to calibration.json in the per-user folder and used from then on;\n"
    "                     the tool stops once it is saved.\n"
    "  --reset-calibration  forgets the saved calibration.\n";

namespace {

double calibrate_option(const char* value) {
  const std::optional<double> seconds = tools::parse_number<double>(value);
  // Written as a negated in-range test so that NaN, which fails both comparisons, would be refused
  // too. The ends count as inside: 1 and 60 pass.
  if (!seconds || !(*seconds >= kMinCalibrateSeconds && *seconds <= kMaxCalibrateSeconds))
    throw UsageError("--calibrate: \"" + std::string(value) + "\" is not a number of seconds in " +
                     std::to_string(static_cast<int>(kMinCalibrateSeconds)) + ".." +
                     std::to_string(static_cast<int>(kMaxCalibrateSeconds)));
  return *seconds;
}

// Puts the option's name in front of the parser's message, so that --listen and --vmc can share
// this function and still be told apart in an error.
avatar::UdpEndpoint endpoint_option(std::string_view option, const char* value) {
  try {
    return avatar::parse_endpoint(value);
  } catch (const avatar::UdpError& error) {
    throw UsageError(std::string(option) + ": " + error.what());
  }
}

std::uint16_t port_option(const char* value) {
  const std::optional<std::uint16_t> port = tools::parse_number<std::uint16_t>(value);
  // No range test follows the parse, because 0..65535 is all that std::uint16_t can hold. 0 is
  // valid and asks for a free port.
  if (!port)
    throw UsageError("--view: \"" + std::string(value) + "\" is not a port number in 0..65535");
  return *port;
}

double fps_option(const char* value) {
  const std::optional<double> fps = tools::parse_frame_rate(value);
  if (!fps)
    throw UsageError("--record-fps: \"" + std::string(value) + "\" is not a positive number");
  // Kept apart from the parse failure so that 300 is answered with the limit of 240 and not with
  // "not a positive number". 240 itself passes.
  if (*fps > kMaxRecordFps)
    throw UsageError("--record-fps: \"" + std::string(value) + "\" is above the most, " +
                     std::to_string(static_cast<int>(kMaxRecordFps)) + " frames per second");
  return *fps;
}

double rate_option(const char* value) {
  const std::optional<double> rate = tools::parse_frame_rate(value);
  // Unlike --record-fps, this range has a lower end as well: 0.5 is refused, while 1 and 240 pass.
  if (!rate || *rate < kMinVmcRate || *rate > kMaxVmcRate)
    throw UsageError("--rate: \"" + std::string(value) +
                     "\" is not a number of frames per second in " +
                     std::to_string(static_cast<int>(kMinVmcRate)) + ".." +
                     std::to_string(static_cast<int>(kMaxVmcRate)));
  return *rate;
}

}  // namespace

AvatarOptions parse_avatar_options(int argc, char** argv) {
  AvatarOptions options;
  bool record_fps_given = false;
  // Starts at 1 because argv[0] is the program's name. The body also advances i when it uses up a
  // value, so that value is not examined as an option on the next turn.
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "-h" || argument == "--help") {
      // Parsing goes on after the help flag, so a bad argument later on the line still throws.
      options.help = true;
      continue;
    }
    if (argument == "--view") {
      // The port is optional: a following argument that is not an option is the port.
      const bool port_given = i + 1 < argc && !std::string_view(argv[i + 1]).starts_with("-");
      // "--view 8080" uses up both arguments; "--view --mirror" and a trailing "--view" take the
      // default port and leave i where it is. "--view -1" also takes the default, and "-1" is then
      // refused on the next turn as an unknown argument.
      options.view_port = port_given ? port_option(argv[++i]) : kDefaultViewPort;
      continue;
    }
    if (argument == "--reset-calibration") {
      options.reset_calibration = true;
      continue;
    }
    if (argument == "--mirror") {
      options.vmc_output.mirror = true;
      continue;
    }
    // Names are checked before the missing value, so a mistyped last argument is reported as
    // unknown and not as needing a value. An option added to the chain below has to be listed here
    // too.
    if (argument != "--listen" && argument != "--vmc" && argument != "--expression-names" &&
        argument != "--record" && argument != "--record-fps" && argument != "--rate" &&
        argument != "--calibrate")
      throw UsageError("unknown argument \"" + std::string(argument) + "\"");
    if (i + 1 == argc) throw UsageError(std::string(argument) + " needs a value");
    // The next argument is taken as the value even when it starts with a dash, unlike the optional
    // port of --view.
    const char* value = argv[++i];
    if (argument == "--listen") {
      options.listen = endpoint_option(argument, value);
    } else if (argument == "--vmc") {
      options.vmc = endpoint_option(argument, value);
    } else if (argument == "--record") {
      // An empty argument would otherwise store an empty path, which still counts as a request to
      // record.
      if (*value == '\0') throw UsageError("--record needs a file name");
      options.record = value;
    } else if (argument == "--record-fps") {
      options.record_fps = fps_option(value);
      // record_fps has a default, so its value cannot show whether the option was given; this flag
      // can.
      record_fps_given = true;
    } else if (argument == "--calibrate") {
      options.calibrate_seconds = calibrate_option(value);
    } else if (argument == "--rate") {
      options.vmc_output.rate = rate_option(value);
    } else if (std::string_view(value) == "vrm0" || std::string_view(value) == "vrm1") {
      // Only --expression-names can get this far, since the other names in the list above have
      // branches of their own. The final else relies on that for its message.
      options.vmc_output.expression_names = std::string_view(value) == "vrm0"
                                                ? avatar::ExpressionNames::vrm0
                                                : avatar::ExpressionNames::vrm1;
    } else {
      throw UsageError("--expression-names: \"" + std::string(value) + "\" is not vrm0 or vrm1");
    }
  }
  if (record_fps_given && !options.record) throw UsageError("--record-fps needs --record FILE.bvh");
  return options;
}

}  // namespace orvane::tools
