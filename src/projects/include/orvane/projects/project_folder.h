#pragma once

#include "orvane/diagnostics/diagnostics.h"

#include <cstddef>
#include <filesystem>
#include <string>

namespace orvane::projects {

// File and folder names inside a project folder.
inline constexpr const char* kDataFileName = "data.json";
inline constexpr const char* kPictureFolderName = "img";
inline constexpr const char* kFixStringEntriesFileName = "fix_string_entries";

// The picture name of a frame: the number left-padded with zeros to six digits, then ".jpg";
// numbers of a million or more keep all their digits.
std::string picture_name(std::size_t frame);

std::filesystem::path data_file_path(const std::filesystem::path& project_dir);
std::filesystem::path picture_folder_path(const std::filesystem::path& project_dir);
std::filesystem::path picture_path(const std::filesystem::path& project_dir, std::size_t frame);

// Whether the folder holds a project, or part of one, that processing into it would replace:
// data.json or img.
bool holds_project(const std::filesystem::path& folder);

// Creates the folder and any missing parents when nothing exists at `path`. Throws
// std::filesystem::filesystem_error when that fails.
void create_dir_if_not_exist(const std::filesystem::path& path);

// The four hand corrections of a project, each a frame-set string as the user typed it.
struct FixStringEntries {
  std::string discard_left;
  std::string discard_right;
  std::string keep_left;
  std::string keep_right;

  friend bool operator==(const FixStringEntries&, const FixStringEntries&) = default;
};

// Writes the four strings, one per line in the order above, each followed by a line break,
// through a temporary file renamed over the old one. Throws std::runtime_error naming the file.
void write_fix_string_entries(const std::filesystem::path& project_dir,
                              const FixStringEntries& entries);

// Reads the four lines with surrounding blanks and line breaks removed; a missing line gives an
// empty string. A folder without the file, or one whose file is refused (not a regular file,
// over 1 MiB; reported on standard error), gives four empty strings.
FixStringEntries read_fix_string_entries(
    const std::filesystem::path& project_dir,
    diagnostics::Diagnostics& diagnostics = diagnostics::standard_streams());

}  // namespace orvane::projects
