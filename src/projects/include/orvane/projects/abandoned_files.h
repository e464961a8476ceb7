#pragma once

#include <filesystem>
#include <string_view>

namespace orvane::projects {

// Removes (with their content) the entries of `folder` named `prefix`, a process id, '-' and
// anything after: what a run killed before it could clean up left behind. Entries of a process
// that still runs stay, and so does anything that cannot be listed or removed.
void remove_abandoned_entries(const std::filesystem::path& folder, std::string_view prefix);

}  // namespace orvane::projects
