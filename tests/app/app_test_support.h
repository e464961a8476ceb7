/*
 * Helpers for the app tests to write and read files and to build expected log lines. Files are
 * opened in binary mode, so comparisons see the bytes as they are on disk.
 */
#pragma once

#include "orvane/app/log.h"
#include "temporary_folder.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvane::app::test {

using orvane::test::TempFolder;

inline void write_file(const std::filesystem::path& file, const std::string& content) {
  // Creates missing parent folders, since opening a stream for writing does not.
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << content;
}

inline std::string read_file(const std::filesystem::path& file) {
  // A missing file reads as empty text, so a test cannot tell it from an empty one.
  std::ifstream in(file, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

inline std::vector<std::string> read_lines(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> lines;
  // A final newline adds no empty entry: "a\nb\n" gives two lines.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// interface.log of a folder as the messages were given, each rendered as log_message writes it.
inline std::vector<std::string> rendered(const std::vector<std::string>& messages) {
  std::vector<std::string> lines;
  for (const auto& message : messages) lines.push_back(render_log_line(message));
  return lines;
}

}  // namespace orvane::app::test
