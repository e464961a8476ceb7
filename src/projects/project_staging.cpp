#include "project_staging.h"

#include "orvane/files/regular_file.h"
#include "orvane/projects/abandoned_files.h"
#include "orvane/projects/atomic_file.h"
#include "orvane/projects/project_folder.h"
#include "orvane/projects/video_info.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orvane::projects {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kSmallProjectFileBytes = 1 << 20;

// Staging folders are named ".orvane-run-<pid>-XXXXXX" after the process that writes them.
constexpr std::string_view kStagingPrefix = ".orvane-run-";
// Where the old pictures wait when the file system cannot exchange two folders.
constexpr const char* kPreviousPictureFolderName = "img.previous";

std::runtime_error system_error(const std::string& what, const fs::path& path, int error) {
  return std::runtime_error(what + " " + path.string() + ": " + std::strerror(error));
}

void rename_or_throw(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0)
    throw system_error("cannot rename " + from.string() + " to", to, errno);
}

// The pictures are written without syncs of their own; one sync of the file system makes them
// durable before they become the project's.
void sync_file_system(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw system_error("cannot open", folder, errno);
  const int synced = ::syncfs(fd);
  const int error = errno;
  ::close(fd);
  if (synced != 0) throw system_error("cannot sync", folder, error);
}

// Only the small files of a project are read here; what is no readable regular file of a sane
// size counts as absent, so the swap never blocks on a FIFO.
std::optional<std::string> read_if_present(const fs::path& path) {
  try {
    return files::read_regular_file(path, kSmallProjectFileBytes);
  } catch (const files::FileRefused&) {
    return std::nullopt;
  }
}

void restore_file(const fs::path& path, const std::optional<std::string>& content) {
  if (!content) {
    std::error_code ignored;
    fs::remove(path, ignored);
    return;
  }
  write_file_atomically(path, [&](FileSink& sink) { sink.write(*content); });
}

// How the picture folders were swapped, so that the swap can be undone.
enum class PictureSwap { moved_in, exchanged, moved_aside };

PictureSwap swap_pictures(const fs::path& staged, const fs::path& project, const fs::path& aside) {
  if (!fs::exists(fs::symlink_status(project))) {
    rename_or_throw(staged, project);
    return PictureSwap::moved_in;
  }
  if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, project.c_str(), RENAME_EXCHANGE) == 0)
    return PictureSwap::exchanged;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
    throw system_error("cannot exchange " + staged.string() + " with", project, errno);
  rename_or_throw(project, aside);
  try {
    rename_or_throw(staged, project);
  } catch (...) {
    ::rename(aside.c_str(), project.c_str());
    throw;
  }
  return PictureSwap::moved_aside;
}

void undo_swap(PictureSwap swap, const fs::path& staged, const fs::path& project,
               const fs::path& aside) {
  switch (swap) {
    case PictureSwap::moved_in:
      ::rename(project.c_str(), staged.c_str());
      break;
    case PictureSwap::exchanged:
      ::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, project.c_str(), RENAME_EXCHANGE);
      break;
    case PictureSwap::moved_aside:
      ::rename(project.c_str(), staged.c_str());
      ::rename(aside.c_str(), project.c_str());
      break;
  }
}

}  // namespace

ProjectStaging::ProjectStaging(const fs::path& project_dir, diagnostics::Diagnostics& diagnostics)
    : project_dir_(project_dir), diagnostics_(diagnostics) {
  if (!fs::exists(fs::symlink_status(project_dir_))) {
    fs::create_directories(project_dir_);
    created_project_dir_ = true;
  }
  remove_abandoned_entries(project_dir_, kStagingPrefix);
  std::string pattern =
      (project_dir_ / (std::string(kStagingPrefix) + std::to_string(::getpid()) + "-XXXXXX"))
          .string();
  if (::mkdtemp(pattern.data()) == nullptr)
    throw system_error("cannot create a staging folder in", project_dir_, errno);
  staging_dir_ = pattern;
  try {
    fs::create_directory(picture_folder_path(staging_dir_));
  } catch (...) {
    std::error_code ignored;
    fs::remove_all(staging_dir_, ignored);
    throw;
  }
}

ProjectStaging::~ProjectStaging() {
  std::error_code error;
  fs::remove_all(staging_dir_, error);
  if (error)
    diagnostics_.error("cannot remove the staging folder " + staging_dir_.string() + ": " +
                       error.message());
  // Only an empty folder goes; a failed run into a new folder leaves no trace.
  if (!committed_ && created_project_dir_) fs::remove(project_dir_, error);
}

void ProjectStaging::commit() {
  sync_file_system(staging_dir_);
  const fs::path entries_path = project_dir_ / kFixStringEntriesFileName;
  const std::optional<std::string> previous_entries = read_if_present(entries_path);
  write_fix_string_entries(project_dir_, {});
  const fs::path staged_pictures = picture_folder_path(staging_dir_);
  const fs::path project_pictures = picture_folder_path(project_dir_);
  const fs::path aside = staging_dir_ / kPreviousPictureFolderName;
  const fs::path info_path = video_info_path(project_dir_);
  const std::optional<std::string> previous_info = read_if_present(info_path);
  std::optional<PictureSwap> swap;
  try {
    swap = swap_pictures(staged_pictures, project_pictures, aside);
    // The previous video's rate would play the new project at the wrong speed.
    if (fs::exists(video_info_path(staging_dir_)))
      rename_or_throw(video_info_path(staging_dir_), info_path);
    else
      fs::remove(info_path);
    rename_or_throw(data_file_path(staging_dir_), data_file_path(project_dir_));
  } catch (...) {
    if (swap) undo_swap(*swap, staged_pictures, project_pictures, aside);
    restore_file(info_path, previous_info);
    restore_file(entries_path, previous_entries);
    throw;
  }
  committed_ = true;
  sync_folder(project_dir_);
}

}  // namespace orvane::projects
