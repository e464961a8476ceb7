#include "orvane/app/folders.h"

#include <cstdlib>
#include <type_traits>

namespace orvane::app {

namespace fs = std::filesystem;

EnvironmentReader process_environment() {
  return [](const std::string& name) -> std::optional<std::string> {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

bool is_development_run(const fs::path& application_path) {
  std::error_code error;
  return fs::is_regular_file(application_path.parent_path() / "CMakeCache.txt", error);
}

fs::path resource_folder(Platform platform, const fs::path& application_path, RunKind run_kind) {
  if (platform == Platform::macos && run_kind == RunKind::kInstalled) {
    // In an application bundle the executable's folder and Resources are siblings.
    return (application_path / ".." / "Resources").lexically_normal();
  }
  return application_path;
}

fs::path per_user_folder(Platform platform, const fs::path& application_path, const fs::path& home,
                         const EnvironmentReader& environment) {
  switch (platform) {
    case Platform::windows: {
      const auto local = environment("LOCALAPPDATA");
      if (!local || local->empty()) return application_path;
      return fs::path(*local) / "Orvane";
    }
    case Platform::macos:
      return home / "Library" / "Application Support" / "Orvane";
    case Platform::linux: {
      // XDG says a relative value is invalid and must be ignored.
      const auto data_home = environment("XDG_DATA_HOME");
      if (data_home && !data_home->empty() && fs::path(*data_home).is_absolute()) {
        return fs::path(*data_home) / "Orvane";
      }
      return home / ".local" / "share" / "Orvane";
    }
  }
  return application_path;
}

bool has_non_ascii(const fs::path& path) {
  for (const auto c : path.native()) {
    using Unit = std::make_unsigned_t<fs::path::value_type>;
    if (static_cast<Unit>(c) > 0x7F) return true;
  }
  return false;
}

}  // namespace orvane::app
