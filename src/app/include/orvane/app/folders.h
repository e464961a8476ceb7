#pragma once

#include "orvane/app/platform.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace orvane::app {

// Reads one environment variable; std::nullopt when it is unset.
using EnvironmentReader = std::function<std::optional<std::string>(const std::string& name)>;

EnvironmentReader process_environment();

// A development run is the executable started from a CMake build tree: the parent of its own
// folder holds CMakeCache.txt (the executables live in <build>/bin).
bool is_development_run(const std::filesystem::path& application_path);

// Where camera_finder and the model bundles are looked up.
enum class RunKind { kInstalled, kDevelopment };
std::filesystem::path resource_folder(Platform platform,
                                      const std::filesystem::path& application_path,
                                      RunKind run_kind);

// Where the log and the settings files live; not created here.
std::filesystem::path per_user_folder(Platform platform,
                                      const std::filesystem::path& application_path,
                                      const std::filesystem::path& home,
                                      const EnvironmentReader& environment);

// True when the path holds any character outside 7-bit ASCII.
bool has_non_ascii(const std::filesystem::path& path);

}  // namespace orvane::app
