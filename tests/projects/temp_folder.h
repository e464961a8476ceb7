#pragma once

#include "temporary_folder.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace orvane::projects::test {
using orvane::test::TempFolder;

// The whole content of a file, byte for byte.
inline std::string file_text(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}
}  // namespace orvane::projects::test
