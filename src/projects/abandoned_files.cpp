/*
 * Deletes the entries of a folder whose names carry the id of a process that no longer runs;
 * entries with other names, or with a living owner, stay.
 */
#include "orvane/projects/abandoned_files.h"

#include <signal.h>

#include <cerrno>
#include <charconv>
#include <optional>
#include <string>

namespace orvane::projects {
namespace {

// The process id in "<prefix><pid>-...", or nothing for any other name.
std::optional<pid_t> owner_of(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix)) return std::nullopt;
  name.remove_prefix(prefix.size());
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
  // The end test comes before `*end` is read, because a name that stops after its digits leaves
  // `end` past the view.
  if (error != std::errc() || pid <= 0 || end == name.data() + name.size() || *end != '-')
    return std::nullopt;
  return pid;
}

// Signal 0 delivers nothing and only tests the id; EPERM means that the process exists but may not
// be signalled.
bool process_exists(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

}  // namespace

void remove_abandoned_entries(const std::filesystem::path& folder, std::string_view prefix) {
  std::error_code error;
  // A folder that cannot be opened gives an empty loop.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const auto owner = owner_of(entry.path().filename().string(), prefix);
    if (owner && !process_exists(*owner)) std::filesystem::remove_all(entry.path(), error);
  }
}

}  // namespace orvane::projects
