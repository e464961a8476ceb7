#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace orvane::test {

// Things at a file's path that a reader must refuse rather than read: reading a FIFO waits for
// a writer forever, reading /dev/zero never ends.
enum class UnusualFile { fifo, endless_device, folder, over_limit };

// Every kind, for tables of cases.
inline constexpr UnusualFile kEveryUnusualFile[] = {UnusualFile::fifo, UnusualFile::endless_device,
                                                    UnusualFile::folder, UnusualFile::over_limit};

// The limit of the program's small settings files.
inline constexpr std::size_t kSmallFileLimitBytes = 1 << 20;

inline const char* unusual_file_name(UnusualFile kind) {
  switch (kind) {
    case UnusualFile::fifo:
      return "Fifo";
    case UnusualFile::endless_device:
      return "DevZeroLink";
    case UnusualFile::folder:
      return "Folder";
    case UnusualFile::over_limit:
      return "OverLimit";
  }
  return "";
}

// Makes `kind` at `path`. over_limit is `valid_content` padded with blanks to one byte past
// `limit_bytes`, so that only its size is wrong.
inline void make_unusual_file(UnusualFile kind, const std::filesystem::path& path,
                              const std::string& valid_content,
                              std::size_t limit_bytes = kSmallFileLimitBytes) {
  std::filesystem::create_directories(path.parent_path());
  switch (kind) {
    case UnusualFile::fifo:
      if (::mkfifo(path.c_str(), 0600) != 0)
        throw std::runtime_error("mkfifo failed: " + path.string());
      return;
    case UnusualFile::endless_device:
      std::filesystem::create_symlink("/dev/zero", path);
      return;
    case UnusualFile::folder:
      std::filesystem::create_directories(path);
      return;
    case UnusualFile::over_limit: {
      std::ofstream file(path, std::ios::binary);
      file << valid_content << std::string(limit_bytes + 1 - valid_content.size(), ' ');
      return;
    }
  }
}

}  // namespace orvane::test
