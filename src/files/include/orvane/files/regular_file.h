#pragma once

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace orvane::files {

// A file the program will not read: missing, unreadable, not a regular file (a folder, a FIFO,
// a device such as /dev/zero) or larger than its reader allows. what() gives the reason; the
// caller names the file.
class FileRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Opens `path` (symbolic links followed) for reading, only when it is a regular file: a FIFO or
// a device is refused without waiting for a writer. The caller closes the descriptor.
int open_regular_file(const std::filesystem::path& path);

// The whole content of the regular file `path`, refused when it holds more than `max_bytes`.
std::string read_regular_file(const std::filesystem::path& path, std::size_t max_bytes);

}  // namespace orvane::files
