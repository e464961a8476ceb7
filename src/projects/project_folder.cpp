/*
 * Fixes where the parts of a project lie in its folder and how its pictures are named, and stores
 * the four correction strings. Those strings go to a text file with one line each, and their order
 * is the only link between writer and reader. A corrections file that is refused is reported and
 * treated as empty, so it does not stop the caller.
 */
#include "orvane/projects/project_folder.h"

#include "orvane/files/regular_file.h"
#include "orvane/projects/atomic_file.h"

#include <sstream>
#include <string_view>

namespace orvane::projects {
namespace {

// Four lines of frame ranges; far more than anyone types.
constexpr std::size_t kMaxFixStringEntriesBytes = 1 << 20;

// Text of nothing but blanks gives an empty string. Blanks inside the text are kept.
std::string trim_blanks(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n\f\v";
  std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return "";
  std::size_t last = text.find_last_not_of(kBlanks);
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace

// Pads to six digits so that names sort in frame order: 42 gives 000042.jpg. From 1000000 on, the
// number is written in full without padding.
std::string picture_name(std::size_t frame) {
  std::string digits = std::to_string(frame);
  if (digits.size() < 6) digits.insert(0, 6 - digits.size(), '0');
  return digits + ".jpg";
}

std::filesystem::path data_file_path(const std::filesystem::path& project_dir) {
  return project_dir / kDataFileName;
}

std::filesystem::path picture_folder_path(const std::filesystem::path& project_dir) {
  return project_dir / kPictureFolderName;
}

std::filesystem::path picture_path(const std::filesystem::path& project_dir, std::size_t frame) {
  return picture_folder_path(project_dir) / picture_name(frame);
}

// Either part is enough. symlink_status does not follow links, so a dangling link counts as
// present, and a status error counts as absent instead of throwing.
bool holds_project(const std::filesystem::path& folder) {
  std::error_code error;
  return std::filesystem::exists(std::filesystem::symlink_status(data_file_path(folder), error)) ||
         std::filesystem::exists(
             std::filesystem::symlink_status(picture_folder_path(folder), error));
}

void create_dir_if_not_exist(const std::filesystem::path& path) {
  // A link at this path counts as existing even if its target is gone, so nothing is created then.
  if (!std::filesystem::exists(std::filesystem::symlink_status(path)))
    std::filesystem::create_directories(path);
}

void write_fix_string_entries(const std::filesystem::path& project_dir,
                              const FixStringEntries& entries) {
  write_file_atomically(project_dir / kFixStringEntriesFileName, [&](FileSink& sink) {
    // The order of these four must match read_fix_string_entries(), as the lines carry no names.
    for (const std::string* line :
         {&entries.discard_left, &entries.discard_right, &entries.keep_left, &entries.keep_right}) {
      sink.write(*line);
      sink.put('\n');
    }
  });
}

FixStringEntries read_fix_string_entries(const std::filesystem::path& project_dir,
                                         diagnostics::Diagnostics& diagnostics) {
  FixStringEntries entries;
  const std::filesystem::path path = project_dir / kFixStringEntriesFileName;
  std::error_code missing;
  // No corrections file is a normal state and gives empty entries without a diagnostic.
  if (!std::filesystem::exists(path, missing)) return entries;
  std::istringstream file;
  try {
    // The size cap keeps an unexpectedly large file from being loaded whole.
    file.str(files::read_regular_file(path, kMaxFixStringEntriesBytes));
  } catch (const files::FileRefused& refused) {
    diagnostics.error("Corrections ignored: " + path.string() + ": " + refused.what());
    return entries;
  }
  for (std::string* field :
       {&entries.discard_left, &entries.discard_right, &entries.keep_left, &entries.keep_right}) {
    std::string line;
    // A file with fewer than four lines leaves the remaining fields at their defaults; lines after
    // the fourth are ignored. Trimming also removes the carriage return of Windows line ends.
    if (!std::getline(file, line)) break;
    *field = trim_blanks(line);
  }
  return entries;
}

}  // namespace orvane::projects
