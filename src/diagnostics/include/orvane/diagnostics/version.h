#pragma once

#include <string_view>

namespace orvane::diagnostics {

// The release this build belongs to: project(VERSION) in the top CMakeLists.txt.
std::string_view version();

// When an argument is "--version", prints "PROGRAM VERSION" to standard output and says so; the
// program then exits with 0.
bool print_version_if_asked(std::string_view program, int argc, const char* const* argv);

}  // namespace orvane::diagnostics
