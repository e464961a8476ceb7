#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>

namespace orvane::test {

// Every entry under `folder` by relative path: a file's bytes, or "<folder>" for a folder.
// Entries whose name starts with a non-empty `skipped_prefix` are left out with what they hold.
inline std::map<std::string, std::string> folder_contents(const std::filesystem::path& folder,
                                                          std::string_view skipped_prefix = {}) {
  std::map<std::string, std::string> contents;
  for (auto it = std::filesystem::recursive_directory_iterator(folder);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    if (!skipped_prefix.empty() && it->path().filename().string().starts_with(skipped_prefix)) {
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    const std::string name = std::filesystem::relative(it->path(), folder).string();
    if (it->is_directory()) {
      contents[name] = "<folder>";
      continue;
    }
    std::ifstream file(it->path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    contents[name] = bytes.str();
  }
  return contents;
}

}  // namespace orvane::test
