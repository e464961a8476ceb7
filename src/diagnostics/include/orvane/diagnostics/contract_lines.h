#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The diagnostic lines whose wording is a contract: people's scripts, the tools and the tests
// read them. Every other diagnostic line may change its words.
namespace orvane::diagnostics {

// "ERROR:root:Error in <function> function: <description>": a live result handler or the frame
// loop that caught a failure of its own; written at error level.
std::string handler_error_line(std::string_view function_name, std::string_view description);

// "Loading <percent>%...": the program's start, as progress lines.
std::string loading_line(int percent);

// "Remote IP address <address>": a new live motion target.
std::string live_target_line(std::string_view address);

// "Remote IP address <address> port <port>": a new playback motion target.
std::string playback_target_line(std::string_view address, int port);

// "frame_num <frame>": the project frame being shown, as a progress line.
std::string shown_frame_line(std::size_t frame);

}  // namespace orvane::diagnostics
